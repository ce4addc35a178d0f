#include "game/sound.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include "base/dsl.h"
#include "base/file.h"
#include "base/stream.h"

namespace {

struct PcmChannelState {
    char path[260];
    int kind;
};
PcmChannelState pcmChannels[DSL_CHANNELS];

const char* loadErrorText = "";

void debugPrint(const char* text) { loadErrorText = text; }

bool extIs(const char* path, const char* ext) { return strcasecmp(FILEextA(path), ext) == 0; }

// Replaces the extension of path (which ends in '.' or has one) by ext.
void setExt(char* path, const char* ext)
{
    char* e = (char*)FILEextA(path);
    size_t room = 260 - (size_t)(e - path);
    snprintf(e, room, "%s", ext);
}

int kindOfExt(const char* path)
{
    if (extIs(path, "ogg")) return SND_KIND_STREAM;
    if (extIs(path, "WAV")) return SND_KIND_BUFFER;
    if (extIs(path, "MID")) return SND_KIND_MID;
    if (extIs(path, "DA")) return SND_KIND_DA;
    return -1;
}

// Tries candidate with its own extension, then with ogg, WAV and MID.
int tryCandidate(char* out, const char* candidate)
{
    snprintf(out, 260, "%s", candidate);
    const char* e = FILEextA(out);
    bool explicitExt = out[0] == 0 || (e > out && e[-1] == '.');
    if (explicitExt && out[0] && FILEexistsA(out, 1, 1)) return 1;
    if (!explicitExt) {
        size_t n = strlen(out);
        if (n + 1 < 260) {
            out[n] = '.';
            out[n + 1] = 0;
        }
    }
    static const char* const exts[3] = {"ogg", "WAV", "MID"};
    for (int i = 0; i < 3; i++) {
        setExt(out, exts[i]);
        int found = i == 0 ? STRMfileExists(out) : FILEexistsA(out, 1, 1);
        if (found) return 1;
    }
    return 0;
}

// The sound file search: "Sound\" + name for a bare name, then the name itself.
int findSound(char* out, const char* name)
{
    if (!name) name = "";
    if (FILEnamePartA(name) == name) {
        char cand[260];
        snprintf(cand, sizeof cand, "Sound\\%s", name);
        if (tryCandidate(out, cand)) return 1;
    }
    return tryCandidate(out, name);
}

}  // namespace

int SNDloadPcm(const char* name, int ch)
{
    if (ch < 0 || ch >= DSL_CHANNELS) return 0;
    char path[260];
    if (!findSound(path, name)) {
        if (name && name[0]) debugPrint("Sound Load Error:[%s]\n");
        return 0;
    }
    int k = kindOfExt(path);
    if (k < 0) return 0;
    if (k == SND_KIND_STREAM) {
        // Decoded whole into the channel's buffer.
        if (STRMload(ch, path) && STRMdecodeToChannel(ch) == 1) {
            STRMfree(ch);
            k = SND_KIND_BUFFER;
            goto record;
        }
        STRMfree(ch);
        setExt(path, "WAV");
        k = SND_KIND_BUFFER;
    }
    if (k == SND_KIND_BUFFER) {
        if (DSLloadTable(ch, path)) goto record;
        setExt(path, "MID");
        k = SND_KIND_MID;
    }
    if (k == SND_KIND_MID) {
        setExt(path, "DA");
        k = SND_KIND_DA;
    }
    if (k == SND_KIND_DA) {
        setExt(path, "");
        k = SND_KIND_NONE;
    }
record:
    snprintf(pcmChannels[ch].path, sizeof pcmChannels[ch].path, "%s", path);
    pcmChannels[ch].kind = k;
    return k;
}

// No voice table is filled yet, so no character has a voice to play.
int SNDplayCharVoice(int, int character, int)
{
    if (character < 1 || character > 255) return 0;
    return 0;
}

// The voice channel is always 7; the argument is not used.
int SNDisVoicePlaying(int)
{
    uint32_t flags = 0;
    return DSLgetStatus(7, &flags) && (flags & DSL_PLAYING) ? 1 : 0;
}

const char* SNDchannelPath(int ch) { return ch >= 0 && ch < DSL_CHANNELS ? pcmChannels[ch].path : ""; }
int SNDchannelKind(int ch) { return ch >= 0 && ch < DSL_CHANNELS ? pcmChannels[ch].kind : 0; }

void SNDresetChannels()
{
    for (PcmChannelState& c : pcmChannels)
        c = PcmChannelState{};
    loadErrorText = "";
}
