# The engine's sources compiled once for the fuzz targets (clang, libFuzzer
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer), each object
# remade when its source or a header it includes changes.
#   make -f tests/lib/fuzzengine.mk ROOT=... OUT=... FLAGS="..." -j N
SRCS := $(filter-out $(ROOT)/engine/main.cpp,$(wildcard $(patsubst %,$(ROOT)/%/*.cpp,plat base script draw scene text game engine)))
OBJS := $(patsubst $(ROOT)/%.cpp,$(OUT)/%.o,$(SRCS))

all: $(OBJS)

$(OUT)/%.o: $(ROOT)/%.cpp
	@mkdir -p $(@D)
	@clang++ $(FLAGS) -fsanitize=fuzzer-no-link -MMD -MP -c $< -o $@

-include $(OBJS:.o=.d)
