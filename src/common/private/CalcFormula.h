#pragma once
// Formulas of points and percentages kept out of line in a table of the calling thread, that is of its view (the
// layout kit resolves values that hold one; the CSS readers make them). The same terms give the same number on one
// thread; a number stays valid until the second turn of generations after it was made (see turn()) or until the
// thread ends, when its table is freed, and means nothing on another thread.
// Terms in postfix order: a term pushes its value (unit 0 points, 1 percent of the base, 2 and up a caller's own,
// undefined here); an operator pops count entries and pushes one.

#include <cstdint>

namespace tovri::calcformula {

enum Kind : uint8_t { kTerm, kAdd, kMin, kMax, kClamp, kNegate };

struct Op {
    uint8_t kind;   // Kind
    uint8_t unit;   // of a term
    uint16_t count; // of an operator: add, min and max at least 1, clamp 3, negate 1
    float value;    // of a term, finite
};

// The formula's number, or -1 when the terms form none (more than 64, a stack deeper than 16, a value not finite)
// or the thread's current generation holds 65,536 formulas already. No lock: the table is the thread's own.
int intern(const Op* ops, int count);

// Generations: new numbers are of the current one; the numbers of the one before still resolve, older ones are
// gone (NaN, no formula). A view turns at a safe point between frames once wantsTurn() says so, then has every
// holder of a number (declarations, style records, layout nodes) read its formulas again, which gives them
// numbers of the new generation; one turn later the formulas nobody read again are freed.
// The current generation holds three quarters of its room.
bool wantsTurn();
// Starts a new generation, freeing the one before the current.
void turn();
// The current generation's number (0 to 255, then 0 again).
int generation();
// The number is of the current generation.
bool isCurrent(float formula);
// Formulas held by the two generations that resolve.
int held();
// Its terms and their count; 0 for a number that is no formula.
int terms(float formula, const Op** ops);
// Its value against base: NaN for no formula, or when a percentage of an undefined base or a caller's unit is asked.
float resolve(float formula, float base);

} // namespace tovri::calcformula
