// Writes the movie fuzz target's seeds: the system stream with sound, the
// plain video stream, a larger picture with B-frames, and narrow pictures
// whose widths are no multiple of the scaler's vector size.
#include <cstdio>
#include <string>
#include "lib/moviedata.h"

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    TestMovieSpec a;
    a.frames = 6;
    TestMovieSpec b = a;
    b.muxer = "mpeg1video";
    TestMovieSpec c = a;
    c.width = 160;
    c.height = 96;
    c.pattern = 1;
    c.bFrames = 2;
    c.gop = 4;
    c.audio = 0;
    TestMovieSpec d = a;
    d.width = 2;
    d.height = 2;
    TestMovieSpec e = b;
    e.width = 34;
    e.height = 9;
    const TestMovieSpec specs[] = {a, b, c, d, e};
    for (int i = 0; i < 5; i++) {
        std::string d = TESTmakeMovie(specs[i]);
        if (d.empty()) return 1;
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(i) + ".mpg";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(d.data(), 1, d.size(), f) != d.size()) return 1;
        std::fclose(f);
    }
    return 0;
}
