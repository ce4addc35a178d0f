#include "text/escface.h"

int32_t msgPageState = 0;
int32_t FaceModeTable[PAGE_KIND_COUNT] = {};
int32_t curPageKind = 0;
int32_t replayPageKind = 0;
NamePlatePreset NamePlatePresets[2] = {};
int32_t pageVoiceKept = 0;
int (*MSGvoicePlayHook)(const char*, int, int, int, int, int) = nullptr;
int (*MSGvoiceStopHook)(int) = nullptr;
int32_t (*MSGvoiceLipCellHook)(int32_t) = nullptr;
int (*MSGglobalFlagHook)(int) = nullptr;

namespace {

constexpr NamePlatePreset kPresetStart = {0, 0, 0, 11, 28, 40};

}  // namespace

int32_t MSGfaceMode(int32_t kind)
{
    return kind >= 0 && kind < PAGE_KIND_COUNT ? FaceModeTable[kind] : 0;
}

void MSGresetPageState(uint32_t pageFlags)
{
    if (pageFlags & 1)
        msgPageState = (msgPageState & ~0xE0) | 0x10;
    else
        msgPageState = 1;
    pageVoiceKept = 0;
}

void MSGresetFaces()
{
    msgPageState = 0;
    for (int32_t& m : FaceModeTable)
        m = 0;
    curPageKind = replayPageKind = 0;
    NamePlatePresets[0] = NamePlatePresets[1] = kPresetStart;
    pageVoiceKept = 0;
}

void MSGescFaceInit(ArgCursor*) {}
void MSGescFaceConv(ArgCursor*) {}
void MSGescFace(ArgCursor*) {}
void MSGescVoice(ArgCursor*) {}
void MSGescFaceMode(ArgCursor*) {}
void MSGescPageKind(ArgCursor*) {}
