// Statement records: the shapes the machine runs without walking cells.
// Each record does what the cell loop does for that statement, and no more:
// a shape that is not matched exactly keeps its cells.
#include "script/translate.h"
#include <cstdlib>
#include <cstring>
#include <vector>
#include "script/image.h"
#include "script/keyword.h"

int32_t SCRvmMode = SCRvmModeFromEnv();

int32_t SCRvmModeFromEnv()
{
    const char* v = std::getenv("SORANO_VM");
    if (v && !std::strcmp(v, "plain"))
        return VM_PLAIN;
    if (v && !std::strcmp(v, "switch"))
        return VM_SWITCH;
    return VM_THREADED;
}

namespace {

// The register an operand cell names, or -1.
int32_t regOf(const ScriptCell& c)
{
    return c.kind == OPK_REG && c.value < REG_COUNT ? int32_t(c.value) : -1;
}

// Whether an operand reads the same value whenever it is read (then *k is
// that value): constants, and the kinds that stand for none.
bool constOf(const ScriptCell& c, int32_t* k)
{
    switch (c.kind) {
    case OPK_INT: *k = int32_t(c.value); return true;
    case OPK_FLOAT: *k = SCRtruncFloatBits(c.value); return true;
    case OPK_REG:
        if (c.value < REG_COUNT)
            return false;
        *k = 0;
        return true;
    case OPK_STRING: case OPK_REG_TEXT: case OPK_LOCAL_TEXT: *k = 0; return true;
    default: return false;
    }
}

bool isBinaryCell(const ScriptCell& c)
{
    return c.argc == 2 && c.kind >= XBIN_FIRST_KW && c.kind <= KW_ASSIGN;
}

struct Builder {
    const ScriptImage& img;
    int32_t slotId;
    std::vector<XOp> ops;
    std::vector<XStep> steps;

    // The jump address of an If's label constant, or 0 when the lookup
    // would fail (then the cells show the error as they always did).
    uint32_t labelAddr(const ScriptCell& s)
    {
        if (s.kind != OPK_STRING || s.value == GSX_NONE || s.value >= img.poolSize)
            return 0;
        const uint32_t addr = SCRfindLabelByPool(slotId, s.value, 0);
        return addr >= 1 && uint64_t(addr) <= uint64_t(img.cellCount) + 1 ? addr : 0;
    }

    // The chain over run[0..m-1] and the m-1 operators ops[]: the first step
    // holds the right-most operand.
    int32_t chain(const ScriptCell* run, uint32_t m, const ScriptCell* opc)
    {
        const int32_t first = int32_t(steps.size());
        steps.push_back(XStep{run[m - 1], 0, 0});
        for (uint32_t j = 0; j + 1 < m; j++)
            steps.push_back(XStep{run[m - 2 - j], opc[j].kind, 0});
        return first;
    }

    // Matches the statement in cells [s, e), e being its end; 1 with *op
    // filled when it has a record.
    int match(uint32_t s, uint32_t e, XOp* op)
    {
        const ScriptCell* c = img.code;
        uint32_t m = 0;
        while (s + m < e && (c[s + m].kind & 0x8000))
            m++;
        // Long runs stay with the cells: their pushes may reach the stack's end.
        if (m < 2 || m > 64)
            return 0;
        const ScriptCell* run = c + s;
        const ScriptCell* opc = c + s + m;
        const uint32_t rest = e - s - m;
        *op = XOp{};
        op->at = s;
        op->next = XOP_NONE;
        op->jumpOp = XOP_NONE;
        // Single-run chain: every operand first, then m-1 operators.
        uint32_t nops = 0;
        while (nops < rest && isBinaryCell(opc[nops]))
            nops++;
        if (nops == rest && nops == m - 1 && opc[nops - 1].kind == KW_ASSIGN) {
            op->maxN = uint16_t(OPERAND_STACK_SIZE - m);
            const int32_t dst = regOf(run[0]);
            int32_t k;
            const bool anyAssign = [&] {
                for (uint32_t j = 0; j + 1 < nops; j++)
                    if (opc[j].kind == KW_ASSIGN)
                        return true;
                return false;
            }();
            if (dst >= 0 && !anyAssign) {
                op->dst = uint32_t(dst);
                if (m == 2) {
                    if (constOf(run[1], &k)) {
                        op->kind = XK_SET_K;
                        op->k = k;
                        return 1;
                    }
                    if (regOf(run[1]) >= 0) {
                        op->kind = XK_SET_R;
                        op->a = regOf(run[1]);
                        return 1;
                    }
                } else if (m == 3 && regOf(run[1]) >= 0) {
                    op->a = regOf(run[1]);
                    const uint16_t bin = uint16_t(opc[0].kind - XBIN_FIRST_KW);
                    if (constOf(run[2], &k)) {
                        op->kind = uint16_t(XK_RK + bin);
                        op->b = k;
                        return 1;
                    }
                    if (regOf(run[2]) >= 0) {
                        op->kind = uint16_t(XK_RR + bin);
                        op->b = regOf(run[2]);
                        return 1;
                    }
                } else if (m == 4 && opc[0].kind == XBIN_FIRST_KW + 0 && opc[1].kind == XBIN_FIRST_KW + 3 &&
                    regOf(run[1]) >= 0 && regOf(run[2]) >= 0 && constOf(run[3], &k)) {
                    op->kind = XK_MULADD;
                    op->a = regOf(run[1]);
                    op->b = regOf(run[2]);
                    op->k = k;
                    return 1;
                }
            }
            op->kind = XK_CHAIN;
            op->k = chain(run, m, opc);
            op->count = uint16_t(m - 1);
            return 1;
        }
        // If with a label constant after a single-run condition.
        if (nops == m - 1 && rest == nops + 2 && opc[nops].kind == OPK_STRING && opc[nops + 1].kind == KW_IF &&
            opc[nops + 1].argc == 2) {
            const uint32_t addr = labelAddr(opc[nops]);
            if (!addr)
                return 0;
            op->dst = addr;
            op->here = s + m + nops + 1;
            op->maxN = uint16_t(OPERAND_STACK_SIZE - 2 < OPERAND_STACK_SIZE - m ? OPERAND_STACK_SIZE - 2
                                                                                : OPERAND_STACK_SIZE - m);
            int32_t k;
            const uint16_t bin = uint16_t(opc[0].kind - XBIN_FIRST_KW);
            if (m == 2 && opc[0].kind != KW_ASSIGN && regOf(run[0]) >= 0) {
                op->a = regOf(run[0]);
                if (constOf(run[1], &k)) {
                    op->kind = uint16_t(XK_IF_RK + bin);
                    op->b = k;
                    return 1;
                }
                if (regOf(run[1]) >= 0) {
                    op->kind = uint16_t(XK_IF_RR + bin);
                    op->b = regOf(run[1]);
                    return 1;
                }
            }
            op->kind = XK_IF_CHAIN;
            op->k = chain(run, m, opc);
            op->count = uint16_t(m - 1);
            return 1;
        }
        // If operand, "label": both cells go onto the stack first.
        if (m == 2 && rest == 1 && opc[0].kind == KW_IF && opc[0].argc == 2 && run[1].kind == OPK_STRING) {
            const uint32_t addr = labelAddr(run[1]);
            if (!addr)
                return 0;
            op->kind = XK_IF_CELL;
            op->dst = addr;
            op->here = s + 2;
            op->maxN = OPERAND_STACK_SIZE - 2;
            return 1;
        }
        return 0;
    }
};

XCode* translate(const ScriptImage& img, int32_t slotId)
{
    const uint32_t cells = img.cellCount;
    if (!img.code || !cells)
        return nullptr;
    XCode* x = static_cast<XCode*>(std::calloc(1, sizeof(XCode)));
    if (!x)
        return nullptr;
    x->entry = static_cast<uint32_t*>(std::malloc((uint64_t(cells) + 1) * sizeof(uint32_t)));
    if (!x->entry) {
        std::free(x);
        return nullptr;
    }
    for (uint64_t i = 0; i <= cells; i++)
        x->entry[i] = XOP_NONE;
    Builder b{img, slotId, {}, {}};
    std::vector<uint32_t> ends;  // the cell after each record's statement
    for (uint32_t s = 0; s < cells;) {
        uint32_t e = s;
        while (e < cells && img.code[e].kind != KW_STATEMENT_END)
            e++;
        if (e == cells)
            break;
        XOp op;
        if (b.match(s, e, &op)) {
            x->entry[s] = uint32_t(b.ops.size());
            b.ops.push_back(op);
            ends.push_back(e + 1);
        }
        s = e + 1;
    }
    // Where a record goes next without one of its own: a record that hands
    // that cell to the cell loop, so that every link leads to a record.
    const uint32_t matched = uint32_t(b.ops.size());
    auto link = [&](uint32_t cell) -> uint32_t {
        if (x->entry[cell] != XOP_NONE)
            return x->entry[cell];
        XOp p{};
        p.kind = XK_PLAIN;
        p.maxN = OPERAND_STACK_SIZE;
        p.at = cell;
        p.next = p.jumpOp = XOP_NONE;
        b.ops.push_back(p);
        return uint32_t(b.ops.size() - 1);
    };
    std::vector<uint32_t> plainAt(uint64_t(cells) + 1, XOP_NONE);
    auto linkCached = [&](uint32_t cell) {
        if (x->entry[cell] == XOP_NONE && plainAt[cell] != XOP_NONE)
            return plainAt[cell];
        const uint32_t r = link(cell);
        if (x->entry[cell] == XOP_NONE)
            plainAt[cell] = r;
        return r;
    };
    for (uint32_t i = 0; i < matched; i++) {
        const uint32_t nx = linkCached(ends[i]);
        b.ops[i].next = nx;
        const uint16_t k = b.ops[i].kind;
        if (k == XK_IF_CHAIN || k == XK_IF_CELL || (k >= XK_IF_RK && k < XK_COUNT))
            b.ops[i].jumpOp = linkCached(b.ops[i].dst - 1);
    }
    x->opCount = uint32_t(b.ops.size());
    x->stepCount = uint32_t(b.steps.size());
    x->ops = static_cast<XOp*>(std::malloc((x->opCount ? x->opCount : 1) * sizeof(XOp)));
    x->steps = static_cast<XStep*>(std::malloc((x->stepCount ? x->stepCount : 1) * sizeof(XStep)));
    if (!x->ops || !x->steps) {
        SCRfreeTranslation(x);
        return nullptr;
    }
    if (x->opCount)
        std::memcpy(x->ops, b.ops.data(), x->opCount * sizeof(XOp));
    if (x->stepCount)
        std::memcpy(x->steps, b.steps.data(), x->stepCount * sizeof(XStep));
    return x;
}

}  // namespace

const XCode* SCRtranslation(ScriptSlot* slot, int32_t slotId)
{
    if (!slot)
        return nullptr;
    ScriptImage& img = slot->image;
    if (!img.xlatTried) {
        img.xlatTried = 1;
        img.xlat = translate(img, slotId);
    }
    return img.xlat;
}

void SCRfreeTranslation(XCode* x)
{
    if (!x)
        return;
    std::free(x->ops);
    std::free(x->steps);
    std::free(x->entry);
    std::free(x);
}
