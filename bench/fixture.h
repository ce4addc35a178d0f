// What a benchmark fixture changes in the process and gives back when it
// ends, so that the benchmarks of one program pass in any order, repeated
// and interleaved.
#pragma once
#include "base/app.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Points the program folder at dir (Shift-JIS form, no alternate folder)
// for the scope, then puts back the folders and the Unicode flag it found.
struct BenchProgramFolder {
    char16_t savedW[260], savedAltW[260];
    char savedA[260], savedAltA[260];
    int savedUnicode;
    explicit BenchProgramFolder(const std::string& dir)
    {
        memcpy(savedW, programFolderW, sizeof savedW);
        memcpy(savedA, programFolderA, sizeof savedA);
        memcpy(savedAltW, altFolderW, sizeof savedAltW);
        memcpy(savedAltA, altFolderA, sizeof savedAltA);
        savedUnicode = sysUnicode;
        sysUnicode = 0;
        snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
        altFolderA[0] = 0;
        altFolderW[0] = 0;
    }
    ~BenchProgramFolder()
    {
        memcpy(programFolderW, savedW, sizeof savedW);
        memcpy(programFolderA, savedA, sizeof savedA);
        memcpy(altFolderW, savedAltW, sizeof savedAltW);
        memcpy(altFolderA, savedAltA, sizeof savedAltA);
        sysUnicode = savedUnicode;
    }
    BenchProgramFolder(const BenchProgramFolder&) = delete;
    BenchProgramFolder& operator=(const BenchProgramFolder&) = delete;
};

// Sets an environment variable for the scope; the old value (or its
// absence) comes back at the end.
struct BenchEnvSetting {
    std::string name, old;
    bool had;
    BenchEnvSetting(const char* n, const std::string& value) : name(n)
    {
        const char* v = getenv(n);
        had = v != nullptr;
        if (had) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~BenchEnvSetting()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
    BenchEnvSetting(const BenchEnvSetting&) = delete;
    BenchEnvSetting& operator=(const BenchEnvSetting&) = delete;
};
