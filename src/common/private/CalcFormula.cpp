// Each thread's table of formulas (a view runs on its own thread, so a view's formulas go when its thread ends):
// no lock, and a number means nothing on another thread. The table is kept in generations so that a view open
// for long frees the formulas it no longer holds (see turn()).
#include "common/private/CalcFormula.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovri::calcformula {

namespace {

constexpr int kMaxOps = 64;
constexpr int kMaxStack = 16;
constexpr int kChunkBits = 8;
constexpr int kChunkSize = 1 << kChunkBits;
constexpr int kChunks = 256;                        // 65,536 formulas a generation
constexpr int kPerGeneration = kChunks * kChunkSize;
constexpr int kGenerations = 256;                   // numbers below 2^24: exact in a float
constexpr int kTurnAt = kPerGeneration / 4 * 3;

struct Formula {
    int count = 0;
    Op* ops = nullptr; // count of them
};

struct Generation {
    std::unordered_map<std::string, int> byTerms;
    Formula* chunks[kChunks] = {};
    int used = 0;

    ~Generation() {
        for (Formula* chunk : chunks) {
            if (!chunk)
                continue;
            for (int i = 0; i < kChunkSize; ++i)
                delete[] chunk[i].ops;
            delete[] chunk;
        }
    }
};

// New formulas go to the current generation; the one before is still read until the next turn.
struct Table {
    Generation* current = new Generation;
    Generation* previous = nullptr;
    int number = 0; // of the current generation, modulo kGenerations

    ~Table() {
        delete current;
        delete previous;
    }
};

// Trivially destroyed, so that code running after the thread's table went (other thread-local or static
// destructors) finds none: its numbers resolve to NaN and new ones are refused.
thread_local Table* tTable = nullptr;
thread_local bool tTableGone = false;

struct TableOwner {
    ~TableOwner() {
        delete tTable;
        tTable = nullptr;
        tTableGone = true;
    }
};

Table* table(bool make) {
    if (!tTable && make && !tTableGone) {
        static thread_local TableOwner owner;
        tTable = new Table;
    }
    return tTable;
}

// The depth the terms reach, or -1 when they form no formula.
int stackDepth(const Op* ops, int count) {
    int depth = 0, deepest = 0;
    for (int i = 0; i < count; ++i) {
        const Op& op = ops[i];
        switch (op.kind) {
        case kTerm:
            if (!std::isfinite(op.value))
                return -1;
            ++depth;
            break;
        case kAdd:
        case kMin:
        case kMax:
            if (op.count < 1 || op.count > depth)
                return -1;
            depth -= op.count - 1;
            break;
        case kClamp:
            if (op.count != 3 || depth < 3)
                return -1;
            depth -= 2;
            break;
        case kNegate:
            if (op.count != 1 || depth < 1)
                return -1;
            break;
        default:
            return -1;
        }
        deepest = std::max(deepest, depth);
        if (deepest > kMaxStack)
            return -1;
    }
    return depth == 1 ? deepest : -1;
}

const Formula* find(float formula) {
    if (!(formula >= 0.0f) || formula >= float(kGenerations * kPerGeneration) || formula != std::floor(formula))
        return nullptr;
    const int id = int(formula);
    const Table* t = table(false);
    if (!t)
        return nullptr;
    const int number = id / kPerGeneration, slot = id % kPerGeneration;
    const Generation* g = number == t->number                                  ? t->current
                          : number == (t->number + kGenerations - 1) % kGenerations ? t->previous
                                                                                     : nullptr;
    const Formula* chunk = g ? g->chunks[slot >> kChunkBits] : nullptr;
    if (!chunk || chunk[slot & (kChunkSize - 1)].count == 0)
        return nullptr;
    return &chunk[slot & (kChunkSize - 1)];
}

} // namespace

int intern(const Op* ops, int count) {
    if (!ops || count < 1 || count > kMaxOps || stackDepth(ops, count) < 0)
        return -1;
    // The key: each term's bytes with its padding zeroed.
    std::string key(size_t(count) * 8, '\0');
    for (int i = 0; i < count; ++i) {
        char* at = &key[size_t(i) * 8];
        at[0] = char(ops[i].kind);
        at[1] = char(ops[i].unit);
        std::memcpy(at + 2, &ops[i].count, 2);
        const float v = ops[i].kind == kTerm ? (ops[i].value == 0.0f ? 0.0f : ops[i].value) : 0.0f;
        std::memcpy(at + 4, &v, 4);
    }
    Table* held = table(true);
    if (!held)
        return -1;
    Generation& g = *held->current;
    const int base = held->number * kPerGeneration;
    auto it = g.byTerms.find(key);
    if (it != g.byTerms.end())
        return base + it->second;
    if (g.used >= kPerGeneration)
        return -1;
    const int slot = g.used;
    Formula*& chunk = g.chunks[slot >> kChunkBits];
    if (!chunk)
        chunk = new Formula[kChunkSize];
    Formula& f = chunk[slot & (kChunkSize - 1)];
    f.ops = new Op[count];
    std::copy(ops, ops + count, f.ops);
    for (int i = 0; i < count; ++i)
        if (f.ops[i].kind != kTerm)
            f.ops[i].value = 0.0f;
    f.count = count;
    ++g.used;
    g.byTerms.emplace(std::move(key), slot);
    return base + slot;
}

bool wantsTurn() {
    const Table* t = table(false);
    return t && t->current->used >= kTurnAt;
}

void turn() {
    Table* t = table(true);
    if (!t)
        return;
    delete t->previous;
    t->previous = t->current;
    t->current = new Generation;
    t->number = (t->number + 1) % kGenerations;
}

int generation() {
    const Table* t = table(false);
    return t ? t->number : 0;
}

bool isCurrent(float formula) {
    const Table* t = table(false);
    return formula >= 0.0f && formula < float(kGenerations * kPerGeneration) &&
           int(formula) / kPerGeneration == (t ? t->number : 0);
}

int held() {
    const Table* t = table(false);
    return t ? t->current->used + (t->previous ? t->previous->used : 0) : 0;
}

int terms(float formula, const Op** ops) {
    const Formula* f = find(formula);
    if (ops)
        *ops = f ? f->ops : nullptr;
    return f ? f->count : 0;
}

float resolve(float formula, float base) {
    const Formula* f = find(formula);
    if (!f)
        return NAN;
    float stack[kMaxStack + 1];
    int depth = 0;
    for (int i = 0; i < f->count; ++i) {
        const Op& op = f->ops[i];
        switch (op.kind) {
        case kTerm:
            stack[depth++] = op.unit == 0 ? op.value : op.unit == 1 ? op.value * base * 0.01f : NAN;
            break;
        case kAdd: {
            float sum = 0.0f;
            for (int k = 0; k < op.count; ++k)
                sum += stack[depth - 1 - k];
            depth -= op.count;
            stack[depth++] = sum;
            break;
        }
        case kMin:
        case kMax: {
            float r = stack[depth - op.count];
            for (int k = depth - op.count + 1; k < depth; ++k) {
                const float v = stack[k];
                if (std::isnan(v) || std::isnan(r))
                    r = NAN;
                else
                    r = op.kind == kMin ? std::min(r, v) : std::max(r, v);
            }
            depth -= op.count;
            stack[depth++] = r;
            break;
        }
        case kClamp: {
            // The minimum wins over the maximum.
            const float lo = stack[depth - 3], v = stack[depth - 2], hi = stack[depth - 1];
            depth -= 3;
            stack[depth++] = std::isnan(lo) || std::isnan(v) || std::isnan(hi) ? NAN : std::max(lo, std::min(v, hi));
            break;
        }
        case kNegate:
            stack[depth - 1] = -stack[depth - 1];
            break;
        }
    }
    const float r = stack[0];
    return std::isfinite(r) ? r : NAN;
}

} // namespace tovri::calcformula
