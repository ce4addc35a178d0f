// FBX decoding against zlib's inflate on the same data, and pack lookups.
#include "base/fbx.h"
#include "base/file.h"
#include "base/pack.h"
#include "base/app.h"
#include "bench/fixture.h"
#include "plat/fs.h"
#include "script/compiler.h"
#define FPK_NO_MAIN
#include "tools/fpk.cpp"
#include <benchmark/benchmark.h>
#include <cmath>
#include <dlfcn.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The three kinds of data the decoders are measured on, all made here.
enum DataKind { PROSE, SCRIPT, PICTURE, KIND_COUNT };

// About 1 MB of English prose: sentences of common words, where short
// literal runs and short matches dominate.
Bytes makeProse(std::mt19937& rng)
{
    // The order matters, as a word's place sets its weight below. Each word starts with a small
    // letter, which the capitalising step relies on.
    static const char* words[] = {
        "the", "of", "and", "to", "a", "in", "that", "it", "was", "he", "for", "on", "are", "with", "as", "his", "they",
        "be", "at", "one", "have", "this", "from", "or", "had", "by", "word", "but", "what", "some", "we", "can", "out",
        "other", "were", "all", "there", "when", "up", "use", "your", "how", "said", "an", "each", "she", "which", "do",
        "their", "time", "if", "will", "way", "about", "many", "then", "them", "write", "would", "like", "so", "these",
        "her", "long", "make", "thing", "see", "him", "two", "has", "look", "more", "day", "could", "go", "come", "did",
        "number", "sound", "no", "most", "people", "my", "over", "know", "water", "than", "call", "first", "who", "may",
        "down", "side", "been", "now", "find", "any", "new", "work", "part", "take", "get", "place", "made", "live",
        "where", "after", "back", "little", "only", "round", "man", "year", "came", "show", "every", "good", "me",
        "give", "our", "under", "name", "very", "through", "just", "form", "sentence", "great", "think", "say", "help",
        "low", "line", "differ", "turn", "cause", "much", "mean", "before", "move", "right", "boy", "old", "too",
        "same", "tell", "does", "set", "three", "want", "air", "well", "also", "play", "small", "end", "put", "home",
        "read", "hand", "port", "large", "spell", "add", "even", "land", "here", "must", "big", "high", "such",
        "follow", "act", "why", "ask", "men", "change", "went", "light", "kind", "off", "need", "house", "picture",
        "try", "us", "again", "animal", "point", "mother", "world", "near", "build", "self", "earth", "father", "head",
        "stand", "own", "page", "should", "country", "found", "answer", "school", "grow", "study", "still", "learn",
        "plant", "cover", "food", "sun", "four", "between", "state", "keep", "eye", "never", "last", "let", "thought",
        "city", "tree", "cross", "farm", "hard", "start", "might", "story", "saw", "far", "sea", "draw", "left",
        "late", "run", "while", "press", "close", "night", "real", "life", "few", "north", "open", "seem", "together",
        "next", "white", "children", "begin", "got", "walk", "example", "ease", "paper", "group", "always", "music",
        "those", "both", "mark", "often", "letter", "until", "mile", "river", "car", "feet", "care", "second", "book",
        "carry", "took", "science", "eat", "room", "friend", "began", "idea", "fish", "mountain", "stop", "once",
        "base", "hear", "horse", "cut", "sure", "watch", "color", "face", "wood", "main", "enough", "plain", "girl",
        "usual", "young", "ready", "above", "ever", "red", "list", "though", "feel", "talk", "bird", "soon", "body",
        "dog", "family", "direct", "pose", "leave", "song", "measure", "door", "product", "black", "short", "numeral",
        "class", "wind", "question", "happen", "complete", "ship", "area", "half", "rock", "order", "fire", "south",
        "problem", "piece", "told", "knew", "pass", "since", "top", "whole", "king", "space", "heard", "best", "hour",
        "better", "true", "during", "hundred", "five", "remember", "step", "early", "hold", "west", "ground"};
    const size_t n = sizeof words / sizeof *words;
    // Word i is picked about as often as 1/(i+1): a few words are common.
    std::vector<double> w(n);
    for (size_t i = 0; i < n; i++) w[i] = 1.0 / (double)(i + 1);
    // The weights need not add up to 1, as the distribution scales them itself: "the" comes twice
    // as often as "of" and three times as often as "and".
    std::discrete_distribution<size_t> pick(w.begin(), w.end());
    Bytes v;
    size_t col = 0;
    // Checked between sentences only, so the text ends with a whole sentence a little past
    // 1,000,000 bytes.
    while (v.size() < 1000000) {
        // Gives 5 to 20 words to a sentence.
        int len = 5 + (int)(rng() % 16);
        for (int i = 0; i < len; i++) {
            std::string word = words[pick(rng)];
            if (i == 0) word[0] = (char)(word[0] - 'a' + 'A');
            // The last word takes a question mark one time in five and otherwise a full stop;
            // earlier words take a comma one time in nine. The mark is added before the wrap test,
            // so it counts towards the width.
            if (i == len - 1) word += rng() % 5 == 0 ? "?" : ".";
            else if (rng() % 9 == 0) word += ",";
            // Wraps before the word that would pass the limit: at column 70 a three-letter word
            // makes 73 and goes to the next line, where col is 0 and no space is put before it.
            if (col + word.size() > 72) {
                v.push_back('\n');
                col = 0;
            } else if (col) {
                v.push_back(' ');
                col++;
            }
            v.insert(v.end(), word.begin(), word.end());
            col += word.size();
        }
        // One sentence in six ends a paragraph. Setting col to 0 keeps a space from opening the
        // next one.
        if (rng() % 6 == 0) {
            v.insert(v.end(), {'\n', '\n'});
            col = 0;
        }
    }
    return v;
}

// A compiled script image from our compiler: scenes of cell, picture, text
// and register statements with varying numbers, names and lines.
Bytes makeScript(std::mt19937& rng)
{
    static const char* lines[] = {"It was late when the rain began to fall over the old town.",
                                  "Are you still there, she asked, without looking up.",
                                  "The letter had no name on it, only a date.",
                                  "He stood by the window and counted the lights below.",
                                  "\x83\x5c\x83\x89\x82\xcc\x89\xba\x82\xc5\x91\xd2\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x81\x42"};
    std::string src;
    char buf[256];
    // Scenes are numbered in the order they are written, which the jumps below rely on, and are
    // added until the source reaches 400,000 bytes.
    for (int scene = 0; src.size() < 400000; scene++) {
        snprintf(buf, sizeof buf, ":Scene%d\nLoadPic %d, \"bg%02d\"\n", scene, (int)(rng() % 8), (int)(rng() % 40));
        src += buf;
        // The count is drawn once, in the loop's first part, and gives 4 to 11 statements to a
        // scene.
        for (int i = 0, n = 4 + (int)(rng() % 8); i < n; i++) {
            int c = (int)(rng() % 30), x = (int)(rng() % 800), y = (int)(rng() % 600);
            switch (rng() % 7) {
            case 0: snprintf(buf, sizeof buf, "CMake %d, %d, 0, 0, %d, %d, %d, %d, 0, %d\n", c, (int)(rng() % 8), 96, 96, x, y, c); break;
            case 1: snprintf(buf, sizeof buf, "CShow %d, %d\n", c, (int)(rng() % 2)); break;
            case 2: snprintf(buf, sizeof buf, "CDrawMode %d, 2, 2\nCTone %d, %d\n", c, c, (int)(rng() % 512)); break;
            case 3: snprintf(buf, sizeof buf, "@%d = @%d + %d\n", 100 + c, 100 + (int)(rng() % 30), (int)(rng() % 100)); break;
            // The target is drawn from 0 up to the current scene, so the label named has already
            // been written.
            case 4: snprintf(buf, sizeof buf, "If @%d < %d, \"Scene%d\"\n", 100 + c, (int)(rng() % 50), (int)(rng() % (scene + 1))); break;
            case 5: snprintf(buf, sizeof buf, "SPrintf(%d, %d, 28, %d, 2, 18, 24, 24, 0, -1, -1, 0, -1, \"%s\")\n", 30 + c % 4, x, y % 100,
                             lines[rng() % 5]); break;
            default: snprintf(buf, sizeof buf, "Wait %d\n", 1 + (int)(rng() % 60));
            }
            src += buf;
        }
    }
    ScriptCompileResult r;
    // A failed compile gives an empty image, which the benchmarks report as "no data" instead of
    // timing nothing.
    if (!SCRcompileSource(src.data(), src.size(), &r)) return {};
    return r.image;
}

// A 24-bit 800x600 picture file: a sky fading down to a horizon, soft
// clouds, hills in flat colours with a little grain, and a few hard shapes.
Bytes makePicture(std::mt19937& rng)
{
    // A row is 2,400 bytes, already a multiple of four, so the BMP rows need no padding.
    const int w = 800, h = 600, row = w * 3;
    Bytes v(54 + (size_t)row * h);
    // Copies bytes because offsets such as 2 and 10 are not aligned for a 32-bit store. The file
    // wants the low byte first, as a little-endian host writes it.
    auto put32 = [&](size_t at, uint32_t x) { memcpy(&v[at], &x, 4); };
    v[0] = 'B';
    v[1] = 'M';
    // The header fields in turn: file size, start of the pixels at 54, size of the 40-byte info
    // header, width, height, one plane, 24 bits per pixel and the size of the pixel data.
    put32(2, (uint32_t)v.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    v[26] = 1;
    v[28] = 24;
    put32(34, (uint32_t)(row * h));
    for (int y = 0; y < h; y++) {
        // A BMP with a positive height stores its bottom row first, so the top row, y = 0, goes to
        // the end of the file, at 54 + 599 * 2400.
        uint8_t* p = &v[54 + (size_t)(h - 1 - y) * row];
        for (int x = 0; x < w; x++, p += 3) {
            // Two sine waves of different length move the horizon between about rows 338 and 422.
            int ground = 380 + (int)(30 * std::sin(x * 0.011)) + (int)(12 * std::sin(x * 0.037));
            int r, g, b;
            if (y < ground) {
                // The sky goes from (90, 140, 230) at the top to (150, 190, 205) at row 300.
                // Whole-number division keeps the colour level for several rows, which gives long
                // repeats.
                r = 90 + y / 5, g = 140 + y / 6, b = 230 - y / 12;
                double cloud = std::sin(x * 0.02 + y * 0.01) * std::sin(y * 0.05) + std::sin(x * 0.007) * 0.5;
                // The sum can near 1.5, which would give 271; the limit of 255 at the store below
                // keeps such a value from wrapping round to a dark one.
                if (cloud > 0.6) r = g = b = 235 + (int)((cloud - 0.6) * 40);
            } else {
                // The ground changes colour in steps of 40 rows, counted from the horizon of its
                // own column, so the bands follow the wave.
                int band = (y - ground) / 40;
                r = 40 + band * 12, g = 110 + band * 8, b = 50;
                // Adds 0 to 3 to red and green alike, which breaks up the long runs of one colour;
                // blue stays flat.
                int grain = (int)(rng() % 4);
                r += grain, g += grain;
            }
            if ((x - 600) * (x - 600) + (y - 120) * (y - 120) < 2500) r = 250, g = 220, b = 120;  // the sun
            if (x > 120 && x < 260 && y > 300 && y < 460) r = 150, g = 80, b = 60;                // a house
            // The file keeps each pixel as blue, green, red.
            p[0] = (uint8_t)std::min(b, 255);
            p[1] = (uint8_t)std::min(g, 255);
            p[2] = (uint8_t)std::min(r, 255);
        }
    }
    return v;
}

// Makes each kind at its first use and keeps it, so the FBX and zlib benchmarks work on the same
// bytes. The reference stays valid for the whole run.
const Bytes& benchData(DataKind kind)
{
    static Bytes data[KIND_COUNT];
    if (data[kind].empty()) {
        // A seed for each kind (42, 43, 44) makes the data independent of which benchmarks run and
        // in what order.
        std::mt19937 rng(42 + kind);
        data[kind] = kind == PROSE ? makeProse(rng) : kind == SCRIPT ? makeScript(rng) : makePicture(rng);
    }
    return data[kind];
}

using DecodeFn = int (*)(void*, uint32_t, const void*, uint32_t);

// Encodes once outside the timing, then decodes the same packed bytes in each pass. The fast and
// the plain decoder both come through here, so only the function differs.
void fbxRun(benchmark::State& state, DataKind kind, DecodeFn decode)
{
    const Bytes& in = benchData(kind);
    if (in.empty()) {
        state.SkipWithError("no data");
        return;
    }
    static const char* ext[KIND_COUNT] = {"txt", "gkx", "bmp"};
    Bytes c = fpktool::fbxEncode(in.data(), in.size(), ext[kind]);
    Bytes out(in.size());
    for (auto _ : state) {
        if (!decode(out.data(), (uint32_t)out.size(), c.data(), (uint32_t)c.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Compares the last result after the loop, so a wrong decoder is reported without the check
    // costing time.
    if (out != in) state.SkipWithError("decoded data differs");
    // Counts decoded bytes, not packed ones, so the rates of formats that pack differently can be
    // compared.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    // Packed size over original size: 0.25 means a quarter, and lower is better.
    state.counters["ratio"] = (double)c.size() / (double)in.size();
}

void BM_FbxDecode(benchmark::State& state, DataKind kind) { fbxRun(state, kind, FBXdecode); }
BENCHMARK_CAPTURE(BM_FbxDecode, prose, PROSE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FbxDecode, script, SCRIPT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FbxDecode, picture, PICTURE)->Unit(benchmark::kMicrosecond);

// The plain loop alone, as the fast loop's own yardstick.
void BM_FbxDecodePlain(benchmark::State& state, DataKind kind) { fbxRun(state, kind, FBXdecodePlain); }
BENCHMARK_CAPTURE(BM_FbxDecodePlain, prose, PROSE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FbxDecodePlain, script, SCRIPT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FbxDecodePlain, picture, PICTURE)->Unit(benchmark::kMicrosecond);

// zlib is reached at run time: the engine links it only through libpng.
using CompressFn = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long, int);
using UncompressFn = int (*)(uint8_t*, unsigned long*, const uint8_t*, unsigned long);

void BM_ZlibInflate(benchmark::State& state, DataKind kind)
{
    void* z = dlopen("libz.so.1", RTLD_NOW);
    // Looks the functions up only if the library was found. If either is missing the benchmark is
    // skipped with a message, and the rest of the program still runs.
    auto compress2 = z ? (CompressFn)dlsym(z, "compress2") : nullptr;
    auto uncompress = z ? (UncompressFn)dlsym(z, "uncompress") : nullptr;
    if (!compress2 || !uncompress) {
        state.SkipWithError("zlib not found");
        return;
    }
    const Bytes& in = benchData(kind);
    if (in.empty()) {
        state.SkipWithError("no data");
        return;
    }
    // Leaves room for data that does not shrink: one percent and 1,024 bytes over the input is
    // more than zlib's worst case.
    Bytes c(in.size() + in.size() / 100 + 1024);
    // Goes in as the room in the buffer and comes back as the packed size, which the loop and the
    // ratio then use.
    unsigned long clen = c.size();
    // Level 6 is the one zlib takes by default.
    compress2(c.data(), &clen, in.data(), in.size(), 6);
    Bytes out(in.size());
    for (auto _ : state) {
        // Set again in each pass, because uncompress reads it as the room available and overwrites
        // it with the size written.
        unsigned long olen = out.size();
        if (uncompress(out.data(), &olen, c.data(), clen) != 0) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)out.size());
    state.counters["ratio"] = (double)clen / (double)in.size();
}
BENCHMARK_CAPTURE(BM_ZlibInflate, prose, PROSE)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, script, SCRIPT)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, picture, PICTURE)->Unit(benchmark::kMicrosecond);

std::string makeTempDir()
{
    // An array and not a pointer to a literal, as mkdtemp writes the chosen name over the X
    // characters. If it fails, the result is an empty string.
    char tmpl[] = "/tmp/sorano_bench_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// 64 packs of 200 entries each; the name looked for lies in the last one.
// The program folder points at the packs' folder only while the set lives.
struct PackSet {
    // Must stay declared before the folder switch below, which is built from it; members are made
    // in the order of declaration.
    std::string dir = makeTempDir();
    BenchProgramFolder use{dir};
    PackSet()
    {
        int slots = 0;
        for (int p = 0; p < FPK_SLOTS; p++) {
            std::vector<std::string> names;
            for (int i = 0; i < 200; i++) names.push_back("f" + std::to_string(p) + "_" + std::to_string(i) + ".png");
            // The entries are written in the order of the engine's own name comparison, not in the
            // numeric order they were made in.
            std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return FPKcompareNames(a.c_str(), b.c_str()) < 0; });
            const char* prefix = "Graph\\";
            // Fixed header, prefix and its closing zero, rounded up to a multiple of four: 61
            // would become 64, and 64 stays as it is.
            uint32_t h = (uint32_t)((FPK_FIXED_HEADER + strlen(prefix) + 1 + 3) & ~3u);
            // Filled with zeros, so the prefix and the names copied in below need no closing zero
            // of their own.
            Bytes b(h + names.size() * FPK_ENTRY_SIZE, 0);
            auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
            // The literal is in two parts because \0 followed directly by digits would be read as
            // one longer octal escape.
            memcpy(b.data(), "FPK\0" "0100", 8);
            put32(8, h);
            put32(12, (uint32_t)names.size());
            memcpy(&b[FPK_FIXED_HEADER], prefix, strlen(prefix));
            for (size_t i = 0; i < names.size(); i++) {
                size_t at = h + i * FPK_ENTRY_SIZE;
                put32(at + 4, (uint32_t)b.size());
                put32(at + 8, 1);
                memcpy(&b[at + 12], names[i].data(), names[i].size());
            }
            // One byte of content serves the whole pack: each entry has length 1, and the loop
            // below points all 200 at this byte, which keeps the files small.
            b.resize(b.size() + 1, 'x');
            for (size_t i = 0; i < names.size(); i++) {
                uint32_t off = (uint32_t)b.size() - 1;
                memcpy(&b[h + i * FPK_ENTRY_SIZE + 4], &off, 4);
            }
            std::string path = dir + "/p" + std::to_string(p) + ".fpk";
            FILE* f = fopen(path.c_str(), "wb");
            fwrite(b.data(), 1, b.size(), f);
            fclose(f);
            // The running total is passed in and the result added to it, so each call starts from
            // what the earlier ones returned.
            slots += FPKopen(("p" + std::to_string(p) + ".fpk").c_str(), 0, slots);
        }
    }
    ~PackSet()
    {
        // The packs are released before their files are deleted. The folder switch is still in
        // force here, since members end after this body.
        FPKfreeAll();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }
};

void BM_PackLookupHit(benchmark::State& state)
{
    PackSet set;
    // Entry 117 of pack 63, in capitals although it was stored in small letters, so a hit also
    // needs the comparison to ignore case.
    const char* name = "Graph\\F63_117.PNG";
    // Makes sure that the name is found before timing, as a miss would measure another path.
    if (!FILEexistsA(name, 1, 0)) state.SkipWithError("not found");
    for (auto _ : state) benchmark::DoNotOptimize(FILEexistsA(name, 1, 0));
}
BENCHMARK(BM_PackLookupHit);

} // namespace

namespace {

// A loose folder Graph of 200 pictures under a temporary program folder,
// looked up in another case than it was written, as game data names them.
struct LooseSet {
    std::string dir = makeTempDir();
    std::string hit, exact, miss;
    LooseSet()
    {
        std::string graph = dir + "/Graph";
        mkdir(graph.c_str(), 0755);
        for (int i = 0; i < 200; i++) {
            FILE* f = fopen((graph + "/F" + std::to_string(i) + ".png").c_str(), "wb");
            if (f) fclose(f);
        }
        // Differs from the written name in the case of the folder, the file and the extension,
        // while exact repeats it as written and miss has an extension no file here carries.
        hit = dir + "/graph/f117.PNG";
        exact = dir + "/Graph/F117.png";
        miss = dir + "/graph/f117.BMP";
        // A game's folders were written long before it runs.
        timespec t[2];
        clock_gettime(CLOCK_REALTIME, &t[0]);
        t[0].tv_sec -= 100;
        t[1] = t[0];
        // Has to come after the files are made, since adding an entry sets a folder's time to the
        // present. The array holds the access time and then the modification time, both 100
        // seconds back.
        utimensat(AT_FDCWD, graph.c_str(), t, 0);
        utimensat(AT_FDCWD, dir.c_str(), t, 0);
    }
    ~LooseSet()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
        // Told after the removal, so that the file layer hears of a folder that is already gone.
        FSnoteChanged(dir.c_str());
    }
};

// The kept folder names: a hit costs the file's own open and close.
void BM_LooseLookupHit(benchmark::State& state)
{
    LooseSet set;
    // This first open checks that the file is found and also goes through the lookup once before
    // timing starts.
    int fd = FSopenRead(set.hit.c_str(), nullptr);
    if (fd < 0) state.SkipWithError("not found");
    else close(fd);
    for (auto _ : state) {
        fd = FSopenRead(set.hit.c_str(), nullptr);
        // Closed in each pass, or the loop would soon use up the process's file descriptors.
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_LooseLookupHit);

// The yardstick: the plain walk (every folder asked again) and the same
// open, given the name in its exact case so that no folder is read.
void BM_LooseLookupHitPlain(benchmark::State& state)
{
    LooseSet set;
    std::string real;
    if (!FSlocateFresh(set.exact.c_str(), real)) state.SkipWithError("not found");
    for (auto _ : state) {
        // The walk and the open are timed together, to match what FSopenRead does in one call.
        // O_NONBLOCK keeps an open from waiting on something like a pipe.
        int fd = FSlocateFresh(set.exact.c_str(), real) ? open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_LooseLookupHitPlain);

void BM_LooseLookupMiss(benchmark::State& state)
{
    LooseSet set;
    // A negative result is the expected one here. The loop has nothing to close, because a miss
    // gives no descriptor.
    if (FSopenRead(set.miss.c_str(), nullptr) >= 0) state.SkipWithError("found");
    for (auto _ : state) benchmark::DoNotOptimize(FSopenRead(set.miss.c_str(), nullptr));
}
BENCHMARK(BM_LooseLookupMiss);

// The floor of a hit: the same open, checks and close of the file by its
// exact host path, with no lookup at all.
void BM_OpenOnly(benchmark::State& state)
{
    LooseSet set;
    for (auto _ : state) {
        int fd = open(set.exact.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        int flags;
        // The flags are read only if fstat succeeds and written back only if they could be read.
        // Taking O_NONBLOCK off again returns the descriptor to ordinary blocking reads.
        if (fd >= 0 && fstat(fd, &st) == 0 && (flags = fcntl(fd, F_GETFL)) >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (fd >= 0) close(fd);
        benchmark::DoNotOptimize(fd);
    }
}
BENCHMARK(BM_OpenOnly);

// The yardstick of a miss: the one look at the folder's time it costs.
void BM_StatOnce(benchmark::State& state)
{
    LooseSet set;
    std::string graph = set.dir + "/Graph";
    struct stat st;
    // Asks about the folder Graph and not a file in it, as a folder's time changes when names are
    // added or removed.
    for (auto _ : state) benchmark::DoNotOptimize(stat(graph.c_str(), &st));
}
BENCHMARK(BM_StatOnce);

} // namespace
