/*
 * Finds, loads, plays and stops sounds on numbered channels and one background music track, and
 * maps script commands onto that. A name is resolved to a path, the path's extension gives a kind,
 * and the format level of the sound's class decides which loading steps run. pcmRun does this for
 * channels and writes PcmChannels; bgmRun does it for the music and writes BgmState and pageBgm.
 * Stopping and volume changes work from those records, so they must be read before they are
 * cleared. A play-loaded call relies on an earlier load-only call on the same channel.
 */
#include "game/sound.h"
#include "game/filereg.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include "base/app.h"
#include "base/file.h"
#include "base/movie.h"
#include "base/picture.h"
#include "base/resolve.h"
#include "plat/debug.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"

// The kind kept here says how the sound is held, not what its extension is: an ogg decoded by
// pcmRun is recorded as a buffer.
PcmChannelState PcmChannels[DSL_CHANNELS];
PcmChannelState BgmState;
PageBgmRec pageBgm;
int32_t voiceFormatLevel = 4, seFormatLevel = 4, bgmFormatLevel = 4;
int32_t SNDvoiceMaster[2] = {100, 100};

// [0] silence, [i] 1000 x log2(i / 100) rounded.
const int32_t VolumeTable[101] = {
    -10000, -6644, -5644, -5059, -4644, -4322, -4059, -3837, -3644, -3474,
    -3322, -3184, -3059, -2943, -2837, -2737, -2644, -2556, -2474, -2396,
    -2322, -2252, -2184, -2120, -2059, -2000, -1943, -1889, -1837, -1786,
    -1737, -1690, -1644, -1599, -1556, -1515, -1474, -1434, -1396, -1358,
    -1322, -1286, -1252, -1218, -1184, -1152, -1120, -1089, -1059, -1029,
    -1000, -971, -943, -916, -889, -862, -837, -811, -786, -761,
    -737, -713, -690, -667, -644, -621, -599, -578, -556, -535,
    -515, -494, -474, -454, -434, -415, -396, -377, -358, -340,
    -322, -304, -286, -269, -252, -234, -218, -201, -184, -168,
    -152, -136, -120, -105, -89, -74, -59, -44, -29, -14,
    0,
};

namespace {

constexpr size_t PATH_BYTES = 260;

bool validChannel(int ch) { return ch >= 0 && ch < DSL_CHANNELS; }
// Keeps a kind usable as an index into param; a value out of range falls to slot 0.
int kindIndex(int32_t k) { return k >= 0 && k < SND_KINDS ? k : 0; }

void loadError(const char* name) { PLATdebugPrint(-1, 0x1000, "Sound Load Error:[%s]\n", name); }

bool extIs(const char* path, const char* ext) { return strcasecmp(FILEextA(path), ext) == 0; }

// Replaces the extension of path (which ends in '.' or has one) by ext;
// 0 when the result would not fit.
int setExt(char* path, const char* ext)
{
    char* e = (char*)FILEextA(path);
    size_t at = (size_t)(e - path);
    size_t n = strlen(ext);
    // The sum leaves out the terminator, so equality is refused too: 257 bytes before a
    // three-letter extension would need 261, while 256 fill the buffer exactly. On refusal the
    // path is unchanged.
    if (at + n >= PATH_BYTES) return 0;
    memcpy(e, ext, n + 1);
    return 1;
}

// Case does not matter. An unknown or absent extension gives -1, which findSound and
// SNDstopPageBgm turn into 0.
int kindOfExt(const char* path)
{
    if (extIs(path, "ogg")) return SND_KIND_STREAM;
    if (extIs(path, "WAV")) return SND_KIND_BUFFER;
    if (extIs(path, "MID")) return SND_KIND_MID;
    if (extIs(path, "DA")) return SND_KIND_DA;
    return -1;
}

// Level 0 lets the search try every kind although nothing will play: the file is still found and
// recorded, while the loaders' own level tests fail. Level 3 skips ogg and accepts WAV and MID.
bool allows(int32_t level, int kind) { return level == 0 || level >= kind; }

// One candidate: its own extension when explicit and present, then ogg,
// WAV and MID as the level allows. A candidate too long for a path is
// never found (a cut one could name another file).
int tryCandidate(char* out, const char* candidate, int32_t level)
{
    size_t len = strlen(candidate);
    if (len >= PATH_BYTES) return 0;
    memcpy(out, candidate, len + 1);
    const char* e = FILEextA(out);
    bool explicitExt = out[0] == 0 || (e > out && e[-1] == '.');
    // An explicit extension is accepted whatever the level is; the loaders test the level again
    // before they load it.
    if (explicitExt && out[0] && FILEexistsA(out, 1, 1)) return 1;
    // A dot is added so that setExt has a place to write: Sound\voice01 becomes Sound\voice01. and
    // then Sound\voice01.ogg. The length test keeps room for the dot and the terminator.
    if (!explicitExt) {
        if (len + 1 >= PATH_BYTES) return 0;
        out[len] = '.';
        out[len + 1] = 0;
    }
    static const char* const exts[3] = {"ogg", "WAV", "MID"};
    static const int kinds[3] = {SND_KIND_STREAM, SND_KIND_BUFFER, SND_KIND_MID};
    for (int i = 0; i < 3; i++) {
        if (!allows(level, kinds[i])) continue;
        if (!setExt(out, exts[i])) return 0;
        int found = i == 0 ? STRMfileExists(out) : FILEexistsA(out, 1, 1);
        if (found) return 1;
    }
    return 0;
}

// The sound file search: "Sound\" + name for a bare name, then the name
// itself. The found file's kind, 0 when nothing usable was found.
int findSound(char* out, const char* name, int32_t level)
{
    if (!name) name = "";
    int found = 0;
    // A name equal to its own name part has no folder, so the Sound folder is tried first.
    if (FILEnamePartA(name) == name) {
        char cand[PATH_BYTES + 8];
        int n = snprintf(cand, sizeof cand, "Sound\\%s", name);
        // snprintf returns the length the full text needs, so a cut candidate is noticed here and
        // skipped.
        if (n > 0 && (size_t)n < PATH_BYTES) found = tryCandidate(out, cand, level);
    }
    if (!found) found = tryCandidate(out, name, level);
    if (!found) {
        if (name[0]) loadError(name);
        FILEnoteMissing("sound", name, nullptr, "in the packs and the game folder, under Sound\\ and as it is, with its own extension or .ogg, .WAV or .MID");
        return 0;
    }
    // A file that exists but has none of the four known extensions counts as unusable and gives 0.
    int k = kindOfExt(out);
    return k < 0 ? 0 : k;
}

// The class comes from the requested name here and from the found path in masterOfName. Both look
// at the file name part alone, so the Sound folder does not change the answer.
int32_t levelOfName(const char* name) { return SNDisSeName(name ? name : "") ? seFormatLevel : voiceFormatLevel; }

const int32_t* masterOfName(const char* path) { return SNDisSeName(path) ? SNDseMaster : SNDvoiceMaster; }

// The 64-bit product keeps large script values from overflowing before the division. Master 90 and
// volume 50 give 45.
int32_t scaled(int32_t master, int32_t v) { return (int32_t)((int64_t)master * v / 100); }

// A buffer takes one volume and a pan instead of two sides: the louder side is the volume, the
// difference the pan. With a master of 90 on both sides, 100 left and 50 right give volume 90 and
// pan -45.
void applyBuffer(int ch, const int32_t* master, int32_t left, int32_t right)
{
    int32_t l = scaled(master[0], left), r = scaled(master[1], right);
    DSLsetVolume(ch, l > r ? l : r);
    DSLsetPan(ch, (int32_t)((int64_t)r - l));
}

// A loaded buffer's play set-up: its length, no counter loop, the hardware loop.
void setupBuffer(int ch, int32_t loopStart, int32_t loopEnd)
{
    if (!validChannel(ch)) return;
    DSLChannelRec* c = &DSLChannels[ch];
    // Bytes over block alignment is the length in sample frames: 176400 bytes at 4 per frame give
    // 44100. A zero alignment gives length 0 instead of a division by zero.
    uint32_t ba = c->format.blockAlign;
    c->length = ba ? (int32_t)(c->dataBytes / ba) : 0;
    c->counterLoopStart = -1;
    c->counterLoopEnd = -1;
    c->loopStart = loopStart;
    c->loopEnd = loopEnd;
}

// Without whole, only the channel is written and the slot's loop points and volumes stay as they
// are, because a load-only call has no real ones to give.
void record(PcmChannelState* s, const char* path, int k, const PcmPlayParamRec& p, bool whole)
{
    snprintf(s->path, sizeof s->path, "%s", path);
    s->kind = k;
    if (whole)
        s->param[k] = p;
    else
        s->param[k].channel = p.channel;
}

enum Mode { LOAD_PLAY, LOAD_ONLY, PLAY_LOADED };

// The channel loaders: each step runs at its kind when the level allows
// it; a failed step falls to the next kind with that kind's extension.
int pcmRun(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right, Mode mode)
{
    if (!validChannel(ch)) return 0;
    char path[PATH_BYTES];
    int32_t n = levelOfName(name);
    int k = findSound(path, name, n);
    // Returning before the channel is touched means a missing file leaves the old sound and its
    // record alone.
    if (k == 0) return 0;
    const int32_t* master = masterOfName(path);
    bool done = false;
    if (k == SND_KIND_STREAM && n >= SND_KIND_STREAM) {
        if (mode == PLAY_LOADED) {
            k = SND_KIND_BUFFER;  // the load left a decoded buffer
        } else {
            SNDstopPcm(ch);
            // A channel sound is decoded into the channel's own buffer, so the stream is freed
            // right after, whether or not this worked.
            bool ok = STRMload(ch, path) && STRMdecodeToChannel(ch) == 1;
            STRMfree(ch);
            if (ok && mode == LOAD_PLAY) {
                applyBuffer(ch, master, left, right);
                ok = DSLplay(ch, ls >= 0 ? 1 : 0) == 1;
            }
            // The WAV is not looked for here; the result of DSLloadTable below decides. setExt
            // cannot run out of room, as the new extension is no longer than the old.
            if (!ok) setExt(path, "WAV");
            // After a success the path keeps .ogg while the kind becomes buffer, so later stops
            // and volume changes go to the DSL channel that holds the sound.
            k = SND_KIND_BUFFER;
            done = ok;
        }
    }
    if (!done && k == SND_KIND_BUFFER && n >= SND_KIND_BUFFER) {
        SNDstopPcm(ch);
        // For PLAY_LOADED nothing compares the channel's content with path: what the earlier load
        // left there is what plays.
        bool ok = mode == PLAY_LOADED || DSLloadTable(ch, path);
        if (ok && mode != LOAD_ONLY) {
            setupBuffer(ch, ls, le);
            applyBuffer(ch, master, left, right);
            ok = DSLplay(ch, ls >= 0 ? 1 : 0) == 1;
        }
        if (ok) {
            done = true;
        } else {
            setExt(path, "MID");
            k = SND_KIND_MID;
        }
    }
    // MID and DA have no player here. At a sufficient level they fall through to kind 0, so
    // Sound\a.MID ends up recorded as Sound\a. with its dot.
    if (!done && k == SND_KIND_MID && n >= SND_KIND_MID) {
        SNDstopPcm(ch);
        setExt(path, "DA");
        k = SND_KIND_DA;
    }
    if (!done && k == SND_KIND_DA && n >= SND_KIND_DA) {
        SNDstopPcm(ch);
        setExt(path, "");
        k = SND_KIND_NONE;
    }
    // Failures are recorded too. At level 0 no step ran, so the found kind is recorded though
    // nothing was loaded or stopped.
    record(&PcmChannels[ch], path, k, PcmPlayParamRec{ch, ls, le, left, right}, mode != LOAD_ONLY);
    return k;
}

// Must follow record, since the lookup uses BgmState.path. A lookup hook that is not set and an
// unregistered file both zero the page music.
void fillPageBgm(int k, int ch, int32_t ls, int32_t le, int32_t left, int32_t right, bool whole)
{
    uint32_t id = DXGLregistryLookup ? DXGLregistryLookup(BgmState.path) : 0;
    if (!id) {
        pageBgm = PageBgmRec{};
        return;
    }
    pageBgm.registryId = id;
    pageBgm.kind = k;
    pageBgm.param.channel = ch;
    if (whole) {
        pageBgm.param.loopStart = ls;
        pageBgm.param.loopEnd = le;
        pageBgm.param.volumeLeft = left;
        pageBgm.param.volumeRight = right;
    }
}

// 1 while the file at path plays as the kind on channel ch. The record
// alone does not say so: music played once ends, a sound restart frees
// every channel, and the page music is recorded without being played.
bool playsOn(int ch, int kind, const char* path)
{
    if (kind == SND_KIND_STREAM) return STRMisPlaying(ch, path) == 1;
    if (kind != SND_KIND_BUFFER) return true;  // these kinds never play
    uint32_t flags = 0;
    // The playing flag alone could belong to another sound on this channel, so the buffer's name
    // has to match as well.
    return DSLgetStatus(ch, &flags) && (flags & DSL_PLAYING) && strcasecmp(DSLChannels[ch].name, path) == 0;
}

// The music loaders: the channel loaders' steps on the music's own record;
// the loading-and-playing one leaves the same music playing undisturbed
// while it really plays on the channel, and plays it from its start otherwise.
int bgmRun(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right, Mode mode)
{
    if (!validChannel(ch)) return 0;
    char path[PATH_BYTES];
    int32_t n = bgmFormatLevel;
    int k = findSound(path, name, n);
    if (k == 0) return 0;
    // STRMplay gets volumes with the master already applied; applyBuffer applies it itself and so
    // takes the raw left and right further down.
    int32_t l = scaled(SNDbgmMaster[0], left), r = scaled(SNDbgmMaster[1], right);
    // Must be asked before SNDstopBgm, which clears the path and kind compared here.
    auto same = [&](int kind) {
        return BgmState.kind == kind && strcasecmp(BgmState.path, path) == 0 && playsOn(ch, kind, path);
    };
    bool done = false, spentRing = false;
    if (k == SND_KIND_STREAM && n >= SND_KIND_STREAM) {
        if (mode == LOAD_PLAY && same(k)) {
            done = true;
        } else {
            // This stops the music on its recorded channel, not on ch, so music that moves to
            // another channel is silenced on the old one.
            SNDstopBgm(ch);
            bool ok = true;
            if (mode != PLAY_LOADED) ok = STRMload(ch, path) == 1;
            if (ok && mode != LOAD_ONLY) ok = STRMplay(ch, path, ls, le, l, r) == 1;
            if (!ok && mode == PLAY_LOADED && STRMhasPlayed(ch)) {
                // A stream plays once: played again (after a stop, over
                // itself or after its end) it is loaded again and streams
                // from its start. The channel's buffer is only the spent
                // ring's leftovers, so it is never played as the music.
                spentRing = true;
                ok = STRMload(ch, path) == 1 && STRMplay(ch, path, ls, le, l, r) == 1;
            }
            if (ok) {
                done = true;
            } else {
                setExt(path, "WAV");
                k = SND_KIND_BUFFER;
            }
        }
    }
    if (!done && k == SND_KIND_BUFFER && n >= SND_KIND_BUFFER) {
        if (mode == LOAD_PLAY && same(k)) {
            done = true;
        } else {
            SNDstopBgm(ch);
            // With a spent ring this step fails for PLAY_LOADED, and the fall goes on towards kind
            // 0.
            bool ok = mode == PLAY_LOADED ? !spentRing : DSLloadTable(ch, path) != 0;
            if (ok && mode != LOAD_ONLY) {
                setupBuffer(ch, ls, le);
                applyBuffer(ch, SNDbgmMaster, left, right);
                ok = DSLplay(ch, ls >= 0 ? 1 : 0) == 1;
            }
            if (ok) {
                done = true;
            } else {
                setExt(path, "MID");
                k = SND_KIND_MID;
            }
        }
    }
    if (!done && k == SND_KIND_MID && n >= SND_KIND_MID) {
        if (mode == LOAD_PLAY && same(k)) {
            done = true;
        } else {
            SNDstopBgm(ch);
            setExt(path, "DA");
            k = SND_KIND_DA;
        }
    }
    if (!done && k == SND_KIND_DA && n >= SND_KIND_DA) {
        // Music that fell from the MID step arrives with BgmState already cleared, so same is
        // false and the fall ends at kind 0.
        if (!(mode == LOAD_PLAY && same(k))) {
            SNDstopBgm(ch);
            setExt(path, "");
            k = SND_KIND_NONE;
        }
    }
    record(&BgmState, path, k, PcmPlayParamRec{ch, ls, le, left, right}, mode != LOAD_ONLY);
    fillPageBgm(k, ch, ls, le, left, right, mode != LOAD_ONLY);
    return k;
}

// Stops the music by its path's extension; the kind that says.
int stopBgmByExt()
{
    // Goes by the recorded extension rather than BgmState.kind, since restartBgm can leave the two
    // different. The result tells SNDstopBgm which slot to clear.
    const char* p = BgmState.path;
    if (extIs(p, "ogg")) {
        STRMstop(BgmState.param[SND_KIND_STREAM].channel);
        return SND_KIND_STREAM;
    }
    if (extIs(p, "WAV")) {
        DSLstop(BgmState.param[SND_KIND_BUFFER].channel);
        return SND_KIND_BUFFER;
    }
    if (extIs(p, "MID")) return SND_KIND_MID;
    if (extIs(p, "DA")) return SND_KIND_DA;
    return SND_KIND_NONE;
}

// The music again at a new level, from its recorded parameters; the
// record keeps its kind, only the path takes the extension tried last.
void restartBgm(int32_t level)
{
    if (!BgmState.path[0]) return;
    // Has to come before the path gets a new extension, as the old one decides what is stopped.
    stopBgmByExt();
    char path[PATH_BYTES];
    snprintf(path, sizeof path, "%s", BgmState.path);
    // Kinds are tried from the new level downward until one plays. Level 3 starts at WAV; if that
    // fails, MID and DA merely change the extension, and slot 0 strips it and logs the load error.
    int k = level < 0 ? 0 : level > 4 ? 4 : level;
    bool played = false;
    for (; k >= 0 && !played; k--) {
        const PcmPlayParamRec& p = BgmState.param[k];
        int32_t l = scaled(SNDbgmMaster[0], p.volumeLeft), r = scaled(SNDbgmMaster[1], p.volumeRight);
        switch (k) {
        case SND_KIND_STREAM:
            setExt(path, "ogg");
            played = STRMfileExists(path) && STRMload(p.channel, path) &&
                STRMplay(p.channel, path, p.loopStart, p.loopEnd, l, r);
            break;
        case SND_KIND_BUFFER:
            setExt(path, "WAV");
            if (FILEexistsA(path, 1, 1) && DSLloadTable(p.channel, path)) {
                setupBuffer(p.channel, p.loopStart, p.loopEnd);
                applyBuffer(p.channel, SNDbgmMaster, p.volumeLeft, p.volumeRight);
                // Restarted buffer music is played with looping on, whatever its loop start is.
                played = DSLplay(p.channel, 1) == 1;
            }
            break;
        case SND_KIND_MID: setExt(path, "MID"); break;
        case SND_KIND_DA: setExt(path, "DA"); break;
        default:
            setExt(path, "");
            loadError(path);
            break;
        }
    }
    snprintf(BgmState.path, sizeof BgmState.path, "%s", path);
}

// The looping SE kept in registers 40-49; its name is at most 19 bytes.
void loopSeName(char* out)
{
    // The name fills registers 40 to 44, four bytes in each. The last byte gives way to the
    // terminator, since a full 20-byte name would have none.
    memcpy(out, &RegisterFile[40], 20);
    out[19] = 0;
}

void restartLoopSe()
{
    char name[20];
    loopSeName(name);
    // Register 45 is the channel; below, 46 and 47 are the loop points and 48 and 49 the volumes.
    int ch = RegisterFile[45];
    if (extIs(name, "ogg"))
        STRMstop(ch);
    else if (extIs(name, "WAV"))
        DSLstop(ch);
    if (seFormatLevel != 0)
        SNDloadPlayPcm(name, ch, RegisterFile[46], RegisterFile[47], RegisterFile[48], RegisterFile[49]);
}

}  // namespace


// Level 50 reads -1000 from the table and gives (-1000 + 10000) / 100 = 90; level 1 gives 33 and
// level 100 gives 100. On a refusal out is left untouched.
int SNDmasterFromLevel(int32_t level, int32_t* out)
{
    if (level < 0 || level > 100 || !out) return 0;
    *out = (VolumeTable[level] + 10000) / 100;
    return 1;
}

// The first two letters of the file name decide, in either case: Sound\se_door.ogg matches, and so
// does second.ogg.
int SNDisSeName(const char* name) { return strncasecmp(FILEnamePartA(name ? name : ""), "SE", 2) == 0; }

// Kind 0, left when no step could play the music, also gives -1 even though a path may still be
// recorded.
int SNDbgmChannel() { return BgmState.kind >= 1 ? BgmState.param[kindIndex(BgmState.kind)].channel : -1; }

int SNDloadPlayPcm(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right)
{
    return pcmRun(name, ch, ls, le, left, right, LOAD_PLAY);
}

// Loop points and volumes go in as zeros because LOAD_ONLY neither applies nor records them.
int SNDloadPcm(const char* name, int ch) { return pcmRun(name, ch, 0, 0, 0, 0, LOAD_ONLY); }

// Needs an earlier SNDloadPcm on the channel. The name is searched for again because the class,
// the master and the new record depend on it.
int SNDplayPcm(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right)
{
    return pcmRun(name, ch, ls, le, left, right, PLAY_LOADED);
}

int SNDstopPcm(int ch)
{
    if (!validChannel(ch)) return 0;
    PcmChannelState& s = PcmChannels[ch];
    int k = kindIndex(s.kind);
    int stopped = 0;
    if (k == SND_KIND_STREAM) {
        STRMstop(ch);
        stopped = k;
    } else if (k == SND_KIND_BUFFER) {
        DSLstop(ch);
        stopped = k;
    }
    // The record is cleared even if nothing was stopped; stopped is then 0, so slot 0 is the one
    // zeroed.
    s.path[0] = 0;
    s.kind = 0;
    s.param[stopped] = PcmPlayParamRec{};
    return stopped;
}

int SNDsetPcmVolume(int ch, int32_t left, int32_t right, uint32_t flags)
{
    if (!validChannel(ch)) return 0;
    PcmChannelState& s = PcmChannels[ch];
    // A channel that carries the music is scaled by the music master; otherwise the recorded path
    // picks the SE or voice pair.
    const int32_t* master = SNDbgmChannel() == ch ? SNDbgmMaster : masterOfName(s.path);
    int k = kindIndex(s.kind);
    PcmPlayParamRec& p = s.param[k];
    // With the low four bits equal to 1 the arguments are percentages of the recorded volume: 50
    // on a recorded 80 gives 40.
    if ((flags & 0xF) == 1) {
        left = scaled(p.volumeLeft, left);
        right = scaled(p.volumeRight, right);
    }
    if (k == SND_KIND_BUFFER)
        applyBuffer(ch, master, left, right);
    else if (k == SND_KIND_STREAM)
        STRMsetVolume(ch, scaled(master[0], left), scaled(master[1], right));
    // The top bit stores the result as it was before the master, so later relative calls build on
    // it: two stored calls of 50 take 80 to 40 and then to 20.
    if (flags & 0x80000000u) {
        p.volumeLeft = left;
        p.volumeRight = right;
    }
    return 1;
}

int SNDloadBgm(const char* name, int ch) { return bgmRun(name, ch, 0, 0, 0, 0, LOAD_ONLY); }

int SNDplayLoadedBgm(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right)
{
    return bgmRun(name, ch, ls, le, left, right, PLAY_LOADED);
}

int SNDloadPlayBgm(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right)
{
    // A null name is refused quietly here, while bgmRun would search for it as an empty name and
    // note it as missing.
    if (!name) return 0;
    return bgmRun(name, ch, ls, le, left, right, LOAD_PLAY);
}

int SNDstopBgm(int)
{
    // The argument is ignored, since the record knows the channel. The path is cleared after this
    // call because the call reads it.
    int k = stopBgmByExt();
    BgmState.path[0] = 0;
    BgmState.kind = 0;
    BgmState.param[k] = PcmPlayParamRec{};
    pageBgm = PageBgmRec{};
    return k;
}

int SNDsetBgmVolume(int ch, int32_t left, int32_t right, uint32_t flags)
{
    if (!validChannel(ch)) return 0;
    int k = kindIndex(BgmState.kind);
    PcmPlayParamRec& p = BgmState.param[k];
    // ch chooses just the master pair; the volume itself goes to the channel recorded for the
    // music.
    const int32_t* master = ch == p.channel ? SNDbgmMaster : masterOfName(BgmState.path);
    if ((flags & 0xF) == 1) {
        left = scaled(p.volumeLeft, left);
        right = scaled(p.volumeRight, right);
    }
    int32_t l = scaled(master[0], left), r = scaled(master[1], right);
    if (k == SND_KIND_BUFFER) {
        DSLsetVolume(BgmState.param[SND_KIND_BUFFER].channel, l > r ? l : r);
        DSLsetPan(p.channel, (int32_t)((int64_t)r - l));
    } else if (k == SND_KIND_STREAM) {
        STRMsetVolume(BgmState.param[SND_KIND_STREAM].channel, l, r);
    }
    if (flags & 0x80000000u) {
        p.volumeLeft = left;
        p.volumeRight = right;
        // An empty page record stays all zero; only registered music takes the stored volume.
        if (pageBgm.registryId) {
            pageBgm.param.volumeLeft = left;
            pageBgm.param.volumeRight = right;
        }
    }
    return 1;
}

void SNDconfigFormat(int32_t what, int32_t, int32_t* voice, int32_t* se, int32_t* music)
{
    if (!voice || !se || !music) return;
    if (what == 0) {
        *voice = voiceFormatLevel;
        *se = seFormatLevel;
        *music = bgmFormatLevel;
        return;
    }
    int32_t seWas = seFormatLevel, bgmWas = bgmFormatLevel;
    // -1 matches no level in 0..4, so the looping SE and the music restart even if their levels
    // are unchanged.
    if (what == 2) seWas = bgmWas = -1;
    // Giving both the new value makes the comparison below equal, so the music level changes
    // without a restart.
    if (what == 3) bgmWas = bgmFormatLevel = *music;
    voiceFormatLevel = *voice;
    seFormatLevel = *se;
    bgmFormatLevel = *music;
    // The levels are stored before the restarts because restartLoopSe reads seFormatLevel. A new
    // voice level restarts nothing and counts from the next load.
    if (seFormatLevel != seWas) restartLoopSe();
    if (bgmFormatLevel != bgmWas) restartBgm(bgmFormatLevel);
}

int SNDvoiceSlotsPlaying(int32_t n, const int32_t channels[4])
{
    if (n >= 4 || !channels) return 0;
    // A negative n covers entries 0 to 3, while 2 looks at entry 2 alone.
    for (int i = n < 0 ? 0 : n; i < (n < 0 ? 4 : n + 1); i++) {
        uint32_t flags = 0;
        if (validChannel(channels[i]) && DSLgetStatus(channels[i], &flags) && (flags & DSL_PLAYING)) return 1;
    }
    return 0;
}

int SNDisWaitVoicePlaying(int32_t n)
{
    // Bit 0 switches the wait on for unread pages, bit 1 for read ones.
    const uint32_t bit = curPageRead == 1 ? 2u : 1u;
    if (!(uint32_t(msgVoiceWait) & bit))
        return 0;
    return SNDvoiceSlotsPlaying(n, voiceSlotChannels);
}

int SNDregistryNameMatches(const char* registered, const char* path) { return PAGEregistryNameMatches(registered, path); }

int SNDplayPageBgm(const char* name, int ch, int32_t ls, int32_t le, int32_t left, int32_t right)
{
    if (!name) return 0;
    char path[PATH_BYTES];
    const int32_t n = bgmFormatLevel;
    int k = findSound(path, name, n);
    if (k == 0) return 0;
    // The loader's own fall-back steps, without their loading and stopping.
    auto same = [&](int kind) { return BgmState.kind == kind && strcasecmp(BgmState.path, path) == 0; };
    // This same does not ask whether the music plays, since nothing is played here. A newly found
    // Sound\a.MID at level 4 steps to DA and then to kind 0, as it would in bgmRun.
    if (k == SND_KIND_MID && n >= SND_KIND_MID && !same(k)) {
        setExt(path, "DA");
        k = SND_KIND_DA;
    }
    if (k == SND_KIND_DA && n >= SND_KIND_DA && !same(k)) {
        setExt(path, "");
        k = SND_KIND_NONE;
    }
    record(&BgmState, path, k, PcmPlayParamRec{ch, ls, le, left, right}, true);
    fillPageBgm(k, ch, ls, le, left, right, true);
    return k;
}

int SNDstopPageBgm()
{
    pageBgm = PageBgmRec{};
    const int k = kindOfExt(BgmState.path);
    return k < 0 ? 0 : k;
}

const char* SNDchannelPath(int ch) { return validChannel(ch) ? PcmChannels[ch].path : ""; }
int SNDchannelKind(int ch) { return validChannel(ch) ? PcmChannels[ch].kind : 0; }

// Clears the records without stopping playback, so sounds have to be stopped beforehand, while the
// records still tell where they are. The SE and music masters keep their values.
void SNDresetChannels()
{
    for (PcmChannelState& c : PcmChannels) c = PcmChannelState{};
    BgmState = PcmChannelState{};
    pageBgm = PageBgmRec{};
    voiceFormatLevel = seFormatLevel = bgmFormatLevel = 4;
    SNDvoiceMaster[0] = SNDvoiceMaster[1] = 100;
}

// Script commands. Each reads all its arguments, then does nothing while a
// past page is replayed.

void SNDcmdSndInit(ArgCursor*)
{
    if (SCRreplayGuard()) return;
    // The parts are taken down in the reverse of the order they are set up in. PcmChannels and
    // BgmState are kept, so afterwards they can name sounds that no longer play.
    MOVcleanup();
    STRMrelease();
    DSLrelease();
    DSLcreate(AppState.window, 0x800);
    STRMinit();
    MOVinit();
}

void SNDcmdConfig(ArgCursor* c)
{
    int32_t what = 0, unused = 0, vr = -1, sr = -1, mr = -1;
    SCRgetIntArg(c, &what);
    SCRgetIntArg(c, &unused);
    SCRgetIntArg(c, &vr);
    SCRgetIntArg(c, &sr);
    SCRgetIntArg(c, &mr);
    if (SCRreplayGuard()) return;
    auto reg = [](int32_t n) { return n >= 0 && n < REG_COUNT; };
    // The register numbers start at -1, so an argument that was not delivered fails here and no
    // pointer outside RegisterFile is formed.
    if (!reg(vr) || !reg(sr) || !reg(mr)) return;
    SNDconfigFormat(what, unused, &RegisterFile[vr], &RegisterFile[sr], &RegisterFile[mr]);
}

namespace {
struct PlayArgs {
    int32_t ch = 0;
    char name[PATH_BYTES] = {};
    int32_t ls = 0, le = 0, left = 0, right = 0;
};
void readPlay(ArgCursor* c, PlayArgs* a)
{
    SCRgetIntArg(c, &a->ch);
    SCRgetStringArg(c, a->name, sizeof a->name);
    SCRgetIntArg(c, &a->ls);
    SCRgetIntArg(c, &a->le);
    SCRgetIntArg(c, &a->left);
    SCRgetIntArg(c, &a->right);
}
void readPair(ArgCursor* c, int32_t* a, int32_t* b)
{
    SCRgetIntArg(c, a);
    SCRgetIntArg(c, b);
}
void readVol(ArgCursor* c, int32_t* ch, int32_t* l, int32_t* r, int32_t* f)
{
    SCRgetIntArg(c, ch);
    SCRgetIntArg(c, l);
    SCRgetIntArg(c, r);
    SCRgetIntArg(c, f);
}
// The play position by a kind: none -1, a buffer's or a stream's position;
// the kinds that never play leave the register as it is.
void putPos(int32_t reg, int kind, int ch)
{
    if (reg < 0) return;
    if (kind == SND_KIND_NONE) SCRsetReg(reg, -1);
    if (kind == SND_KIND_BUFFER) SCRsetReg(reg, DSLgetPlayPos(ch));
    if (kind == SND_KIND_STREAM) SCRsetReg(reg, STRMgetPos(ch));
}
}  // namespace

void SNDcmdPcmPlay(ArgCursor* c)
{
    PlayArgs a;
    readPlay(c, &a);
    if (SCRreplayGuard()) return;
    SNDloadPlayPcm(a.name, a.ch, a.ls, a.le, a.left, a.right);
}

void SNDcmdPcmLoad(ArgCursor* c)
{
    int32_t ch = 0;
    char name[PATH_BYTES] = {};
    SCRgetIntArg(c, &ch);
    SCRgetStringArg(c, name, sizeof name);
    if (SCRreplayGuard()) return;
    SNDloadPcm(name, ch);
}

void SNDcmdPcmLPlay(ArgCursor* c)
{
    PlayArgs a;
    readPlay(c, &a);
    if (SCRreplayGuard()) return;
    SNDplayPcm(a.name, a.ch, a.ls, a.le, a.left, a.right);
}

void SNDcmdPcmStop(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (SCRreplayGuard()) return;
    if (n >= 0) {
        SNDstopPcm(n);
        return;
    }
    // -1 stops every channel, as keep then matches none. Lower values spare one: -2 keeps channel
    // 0 and -5 keeps channel 3.
    int64_t keep = n == -1 ? -1 : -2 - (int64_t)n;
    for (int ch = 0; ch < DSL_CHANNELS; ch++) {
        if (ch == keep) continue;
        // Music must go through SNDstopBgm so that BgmState and pageBgm are cleared with it.
        if (SNDbgmChannel() == ch)
            SNDstopBgm(ch);
        else
            SNDstopPcm(ch);
    }
}

void SNDcmdPcmVol(ArgCursor* c)
{
    int32_t ch = 0, l = 0, r = 0, f = 0;
    readVol(c, &ch, &l, &r, &f);
    if (SCRreplayGuard()) return;
    SNDsetPcmVolume(ch, l, r, (uint32_t)f);
}

void SNDcmdPcmGetPos(ArgCursor* c)
{
    int32_t ch = 0, reg = -1;
    readPair(c, &ch, &reg);
    // The channel is tested before it indexes PcmChannels. The kind is the recorded one, so a
    // sound that has run out is still asked for its position.
    if (SCRreplayGuard() || !validChannel(ch)) return;
    putPos(reg, PcmChannels[ch].kind, ch);
}

void SNDcmdMLoad(ArgCursor* c)
{
    int32_t ch = 0, ls = -2, le = -2;
    char name[PATH_BYTES] = {};
    SCRgetIntArg(c, &ch);
    SCRgetStringArg(c, name, sizeof name);
    SCRgetIntArg(c, &ls);
    SCRgetIntArg(c, &le);
    if (SCRreplayGuard()) return;
    SNDloadBgm(name, ch);
    // SNDloadBgm takes no loop points, so a stream gets them here; buffer music gets its own when
    // SNDcmdMLPlay runs.
    if (BgmState.kind == SND_KIND_STREAM) STRMsetLoop(ch, ls, le);
}

void SNDcmdMLPlay(ArgCursor* c)
{
    PlayArgs a;
    readPlay(c, &a);
    if (SCRreplayGuard()) return;
    SNDplayLoadedBgm(a.name, a.ch, a.ls, a.le, a.left, a.right);
}

void SNDcmdMPlay(ArgCursor* c)
{
    PlayArgs a;
    readPlay(c, &a);
    if (SCRreplayGuard()) return;
    SNDloadPlayBgm(a.name, a.ch, a.ls, a.le, a.left, a.right);
}

void SNDcmdMStop(ArgCursor* c)
{
    int32_t ch = 0;
    SCRgetIntArg(c, &ch);
    if (SCRreplayGuard()) return;
    SNDstopBgm(ch);
}

void SNDcmdMVol(ArgCursor* c)
{
    int32_t ch = 0, l = 0, r = 0, f = 0;
    readVol(c, &ch, &l, &r, &f);
    if (SCRreplayGuard()) return;
    SNDsetBgmVolume(ch, l, r, (uint32_t)f);
}

void SNDcmdMGetPos(ArgCursor* c)
{
    int32_t ch = 0, reg = -1;
    readPair(c, &ch, &reg);
    if (SCRreplayGuard() || !validChannel(ch)) return;
    // The kind is the music's, but the position is read from the channel the script names, so the
    // two must belong together.
    putPos(reg, BgmState.kind, ch);
}
