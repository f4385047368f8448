// The kit's formula calls over the process's table.
#include "yoga/Yoga.h"

#include <cstddef>

#include "common/private/CalcFormula.h"

using tovri::calcformula::Op;

// The calls below cast pointers between the two structs without converting anything, so size and
// field offsets must agree; a field moved on one side stops the build here.
static_assert(sizeof(YGCalcOp) == sizeof(Op) && offsetof(YGCalcOp, kind) == offsetof(Op, kind) &&
              offsetof(YGCalcOp, unit) == offsetof(Op, unit) && offsetof(YGCalcOp, count) == offsetof(Op, count) &&
              offsetof(YGCalcOp, value) == offsetof(Op, value));
static_assert(int(YGCalcTerm) == int(tovri::calcformula::kTerm) && int(YGCalcNegate) == int(tovri::calcformula::kNegate));

int YGCalcIntern(const YGCalcOp* ops, int count) {
    return tovri::calcformula::intern(reinterpret_cast<const Op*>(ops), count);
}

// Answers the count and, when ops is not null, points it at the array the table handed out, with
// no copy made; pass null to get the count alone.
int YGCalcTerms(float formula, const YGCalcOp** ops) {
    const Op* own = nullptr;
    const int n = tovri::calcformula::terms(formula, &own);
    if (ops)
        *ops = reinterpret_cast<const YGCalcOp*>(own);
    return n;
}

float YGCalcResolve(float formula, float base) {
    return tovri::calcformula::resolve(formula, base);
}
