// A small FBX container may declare almost a thousand times its size. Each
// reader holds the declared size against its own cap before it decodes:
// the bomb costs no memory and is told, an honest file within the cap reads.
#include "lib/files_fixture.h"
#include "base/fbx.h"
#include <fstream>

namespace {

// An honest stream that makes `declared` bytes 'A': one literal, then long
// copies of 2083 bytes from one back, four to a control byte (13 stream
// bytes for 8332 made), and one copy of what is left.
Bytes bombFbx(uint32_t declared)
{
    Bytes b = {'F', 'B', 'X', 0x01, 'd', 'a', 't', 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(declared >> (8 * i)));
    std::vector<std::pair<int, Bytes>> ops = {{0, {'A'}}};
    auto copy = [&](uint32_t len) {
        const uint32_t x = len - 36;  // distance 1: the distance bits are 0
        ops.push_back({3, {uint8_t(0x40 | (x >> 5)), 0, uint8_t(x & 31)}});
    };
    uint32_t left = declared - 1;
    for (; left >= 2083 + 36 || left == 2083; left -= 2083) copy(2083);
    if (left >= 36) copy(left);
    else for (; left; left--) ops.push_back({0, {'A'}});
    for (size_t i = 0; i < ops.size(); i += 4) {
        uint8_t ctl = 0;
        Bytes args;
        for (size_t k = 0; k < 4; k++) {
            // Past the last operation: code 3 with 0x80, which does nothing.
            const auto& op = i + k < ops.size() ? ops[i + k] : std::pair<int, Bytes>{3, {0x80}};
            ctl |= uint8_t(op.first << (2 * k));
            args.insert(args.end(), op.second.begin(), op.second.end());
        }
        b.push_back(ctl);
        b.insert(b.end(), args.begin(), args.end());
    }
    return b;
}

// Peak resident memory of this process in KB.
long peakKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
}

class FbxCaps : public FilesTest {};

TEST_F(FbxCaps, TheBombIsHonestAndSmall)
{
    const Bytes b = bombFbx(600000001);
    EXPECT_LT(b.size(), 1u << 20);
    EXPECT_EQ(600000001u, FBXheaderSize(b.data(), uint32_t(b.size())));
    const Bytes small = bombFbx(10000);
    ASSERT_EQ(10000u, FBXprobe(small.data(), uint32_t(small.size())));
    Bytes out(10000);
    ASSERT_EQ(1, FBXdecode(out.data(), 10000, small.data(), uint32_t(small.size())));
    EXPECT_EQ(Bytes(10000, 'A'), out);
}

// The reader refuses from the header, before anything is decoded, and says
// how much was declared; at the cap itself a big honest file reads whole.
TEST_F(FbxCaps, ReaderRefusesPastTheCallersCapOnly)
{
    const uint32_t declared = 48u << 20;
    put("big.FBX", bombFbx(declared));
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = peakKb();
    uint32_t size = 0;
    EXPECT_EQ(nullptr, FILEreadAllocMax("big.FBX", 1, 0, 0, &size, 0, 0, declared - 1));
    EXPECT_EQ(FILE_ERR_CAPACITY, FileError);
    EXPECT_EQ(declared, size);
    EXPECT_LT(peakKb() - before, 8 * 1024);

    size = 0;
    void* data = FILEreadAllocMax("big.FBX", 1, 0, 0, &size, 0, 0, declared);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(declared, size);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    EXPECT_EQ(size_t(declared), size_t(std::count(p, p + size, 'A')));
    FILEfree(data);
    // A plain file is read at its own size whatever the cap.
    put("plain.dat", std::string(100, 'p'));
    data = FILEreadAllocMax("plain.dat", 1, 0, 0, &size, 0, 0, 10);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(100u, size);
    FILEfree(data);
}

} // namespace
