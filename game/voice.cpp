/*
 * Applies master volumes to sound effects, voices and music, and plays voice clips from a table by
 * character and number, by weighted chance or by repeating an earlier pick. Script commands feed
 * both, and also write and read the character name records. Setting a master stores it first and
 * then re-applies volumes to the channels concerned. The commands read their arguments before
 * asking the replay guard, so the cursor ends in the same place whether or not they act.
 */
#include "game/voice.h"

#include <cstdio>
#include <cstring>
#include "game/charname.h"
#include "game/sound.h"
#include "script/math.h"

VoiceEntryRec VoiceTable[VOICE_CHARS][VOICE_ENTRIES];
int32_t voiceLipCells[4];

namespace {

// Re-applies the stored volumes of every recorded channel of one class
// (the music's channel apart) under its new master.
void reapplyChannels(bool se)
{
    int bgm = SNDbgmChannel();
    for (int ch = 0; ch < DSL_CHANNELS; ch++) {
        const char* p = PcmChannels[ch].path;
        // Splits the channels by file name: whatever is not named as a sound effect counts as
        // voice. Channels without a path have nothing to re-apply.
        if (!p[0] || ch == bgm || (SNDisSeName(p) != 0) != se) continue;
        SNDsetPcmVolume(ch, 100, 100, 1);
    }
}

bool eligible(const VoiceEntryRec& e)
{
    // Slot 0 can never be drawn, since its index stays 0.
    return e.character >= 1 && e.index >= 1 && e.weight >= 1 && (e.flags & VOICE_ENABLED) && e.name[0];
}

}  // namespace

int SNDsetSeMaster(int32_t left, int32_t right)
{
    SNDseMaster[0] = left;
    SNDseMaster[1] = right;
    reapplyChannels(true);
    return 1;
}

int SNDsetVoiceMaster(int32_t left, int32_t right)
{
    SNDvoiceMaster[0] = left;
    SNDvoiceMaster[1] = right;
    reapplyChannels(false);
    return 1;
}

int SNDsetBgmMaster(int32_t left, int32_t right)
{
    SNDbgmMaster[0] = left;
    SNDbgmMaster[1] = right;
    // Without music the master is only stored. A kind out of range falls back to the first
    // parameter set.
    if (BgmState.path[0]) {
        int k = BgmState.kind >= 0 && BgmState.kind < SND_KINDS ? BgmState.kind : 0;
        SNDsetBgmVolume(BgmState.param[k].channel, 100, 100, 1);
    }
    return 1;
}

int SNDclearVoiceTable()
{
    // This wipes the remembered picks too, so repeating a clip plays nothing until one has been
    // played again.
    std::memset(VoiceTable, 0, sizeof VoiceTable);
    return 0;
}

void SNDsetVoiceEntry(int32_t c, int32_t i, int32_t weight, uint32_t flags, const char* name)
{
    if (c <= 0 || c >= VOICE_CHARS || i <= 0 || i >= VOICE_ENTRIES) return;
    VoiceEntryRec& e = VoiceTable[c][i];
    e.character = c;
    e.index = i;
    e.weight = weight;
    e.flags = flags;
    // A null name is stored as an empty one, which keeps the entry out of the weighted draw; a
    // long name is cut to the buffer. lastPick is left as it was.
    snprintf(e.name, sizeof e.name, "%s", name ? name : "");
}

// An index of -1 draws by weight, -2 repeats this character's last clip number, and -3 takes the
// number last played by anyone but looks it up in this character's row. Returns the number played,
// or 0 if nothing was.
int SNDplayCharVoice(int channel, int c, int index)
{
    if (c < 1 || c > 255) return 0;
    VoiceEntryRec* row = VoiceTable[c];
    if (index == -1) {
        // Summed wide: many large weights must not wrap to a small total.
        int64_t total = 0;
        for (int k = 0; k < VOICE_ENTRIES; k++)
            if (eligible(row[k])) total += row[k].weight;
        int64_t r = MATHrandom(total > UINT32_MAX ? UINT32_MAX : (uint32_t)total);
        index = 0;
        // Each weight is taken off the draw until it falls below zero. With weights 2, 3 and 5 for
        // clips 1 to 3, a draw of 4 goes to 2 and then to -1, which picks clip 2. With no eligible
        // clip, index stays 0 and the range check below ends the call.
        for (int k = 0; k < VOICE_ENTRIES; k++) {
            if (!eligible(row[k])) continue;
            r -= row[k].weight;
            if (r < 0) {
                index = k;
                break;
            }
        }
    } else if (index == -2) {
        index = row[0].lastPick;
    } else if (index == -3) {
        index = VoiceTable[0][0].lastPick;
    }
    if (index < 1 || index >= VOICE_ENTRIES) return 0;
    if (!SNDloadPlayPcm(row[index].name, channel, -1, -1, 100, 100)) return 0;
    // Remembered only after the clip has started, so a failed load keeps the earlier picks.
    VoiceTable[0][0].lastPick = index;
    row[0].lastPick = index;
    row[index].lastPick = index;
    return index;
}

int SNDisVoicePlaying(int)
{
    uint32_t flags = 0;
    return DSLgetStatus(7, &flags) && (flags & DSL_PLAYING) ? 1 : 0;
}

void SNDresetVoices()
{
    SNDclearVoiceTable();
    std::memset(voiceLipCells, 0, sizeof voiceLipCells);
}

void SNDcmdSeMVol(ArgCursor* c)
{
    int32_t l = 0, r = 0;
    SCRgetIntArg(c, &l);
    SCRgetIntArg(c, &r);
    if (SCRreplayGuard()) return;
    SNDsetSeMaster(l, r);
}

void SNDcmdVoiceMVol(ArgCursor* c)
{
    int32_t l = 0, r = 0;
    SCRgetIntArg(c, &l);
    SCRgetIntArg(c, &r);
    if (SCRreplayGuard()) return;
    SNDsetVoiceMaster(l, r);
}

void SNDcmdBgmMVol(ArgCursor* c)
{
    int32_t l = 0, r = 0;
    SCRgetIntArg(c, &l);
    SCRgetIntArg(c, &r);
    if (SCRreplayGuard()) return;
    SNDsetBgmMaster(l, r);
}

void SNDcmdVoiceInit(ArgCursor* c)
{
    char unused[VOICE_NAME_BYTES];
    int32_t cells[4] = {};
    // Both texts are read only to move the cursor on to the four cell numbers.
    SCRgetStringArg(c, unused, sizeof unused);
    SCRgetStringArg(c, unused, sizeof unused);
    for (int32_t& v : cells) SCRgetIntArg(c, &v);
    if (SCRreplayGuard()) return;
    std::memcpy(voiceLipCells, cells, sizeof cells);
}

void SNDcmdVoiceChrSet(ArgCursor* c)
{
    int32_t ch = 0;
    int32_t v[6] = {};
    // Each text keeps at most 31 bytes, cut at a character boundary.
    char texts[2 * CHAR_NAME_PAIRS][CHAR_NAME_BYTES] = {};
    SCRgetIntArg(c, &ch);
    for (int32_t& x : v) SCRgetIntArg(c, &x);
    for (auto& t : texts) SCRgetStringArg(c, t, sizeof t);
    if (SCRreplayGuard() || ch < 0 || ch >= CHAR_NAME_COUNT) return;
    CharNameRec& r = CharNameTable[ch];
    r.voiceFlagNo = v[0];
    r.faceOptions = v[1];
    r.nameColour = v[2];
    r.nameOutlineColour = v[3];
    r.plateColour = v[4];
    r.plateOutlineColour = v[5];
    for (int k = 0; k < CHAR_NAME_PAIRS; k++) {
        // The texts alternate between name and reading, so pair 1 takes texts 2 and 3.
        std::memcpy(r.names[k].name, texts[2 * k], CHAR_NAME_BYTES);
        std::memcpy(r.names[k].reading, texts[2 * k + 1], CHAR_NAME_BYTES);
    }
}

void SNDcmdVoiceChrGet(ArgCursor* c)
{
    int32_t reg = -1, ch = 0, what = -1;
    SCRgetIntArg(c, &reg);
    SCRgetIntArg(c, &ch);
    SCRgetIntArg(c, &what);
    if (SCRreplayGuard() || ch < 0 || ch >= CHAR_NAME_COUNT || reg < 0) return;
    const CharNameRec& r = CharNameTable[ch];
    const int32_t ints[6] = {r.voiceFlagNo, r.faceOptions, r.nameColour, r.nameOutlineColour, r.plateColour,
        r.plateOutlineColour};
    if (what >= 0 && what < 6) {
        // The sum is formed in 64 bits, since a register number near the top of the 32-bit range
        // would wrap.
        if ((int64_t)reg + 1 <= REG_COUNT) RegisterFile[reg] = ints[what];
    } else if (what >= 16 && what < 16 + 2 * CHAR_NAME_PAIRS) {
        // Numbers from 16 on alternate in the same way: 19 gives k = 3, the reading of pair 1.
        int k = what - 16;
        const NamePairRec& p = r.names[k / 2];
        const char* text = k % 2 ? p.reading : p.name;
        // A text of 32 bytes fills 8 registers and is stored only if all of them exist.
        if ((int64_t)reg + CHAR_NAME_BYTES / 4 <= REG_COUNT) std::memcpy(&RegisterFile[reg], text, CHAR_NAME_BYTES);
    }
}

// The first argument decides how many follow, so each branch reads its own set before the guard.
void SNDcmdSysVoice(ArgCursor* c)
{
    int32_t what = -1;
    SCRgetIntArg(c, &what);
    if (what == 0) {
        if (SCRreplayGuard()) return;
        SNDclearVoiceTable();
    } else if (what == 1) {
        int32_t ch = 0, i = 0, w = 0, f = 0;
        char name[VOICE_NAME_BYTES] = {};
        SCRgetIntArg(c, &ch);
        SCRgetIntArg(c, &i);
        SCRgetIntArg(c, &w);
        SCRgetIntArg(c, &f);
        SCRgetStringArg(c, name, sizeof name);
        if (SCRreplayGuard()) return;
        SNDsetVoiceEntry(ch, i, w, (uint32_t)f, name);
    } else if (what == 16) {
        int32_t channel = 0, ch = 0, index = 0, reg = -1;
        SCRgetIntArg(c, &channel);
        SCRgetIntArg(c, &ch);
        SCRgetIntArg(c, &index);
        SCRgetIntArg(c, &reg);
        if (SCRreplayGuard()) return;
        int r = SNDplayCharVoice(channel, ch, index);
        // A negative register drops the result, but the clip has been played all the same.
        if (reg >= 0) SCRsetReg(reg, r);
    } else if (what == 17) {
        int32_t reg = -1, unused = 0;
        SCRgetIntArg(c, &reg);
        SCRgetIntArg(c, &unused);
        if (SCRreplayGuard()) return;
        if (reg >= 0) SCRsetReg(reg, SNDisVoicePlaying(7));
    }
}
