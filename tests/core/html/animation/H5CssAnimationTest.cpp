/*
 * Checks how animation texts become timing curves, single animations and lists, and how these turn
 * a time into a progress value. The curve tests compare getYByX with an independent solution in
 * double precision. The animation tests build objects from texts and read phase, iteration, begin
 * and finish at chosen times, including zero, negative, infinite and NaN input. The list tests
 * cover how shorter lists are stretched to the number of names, and the last group covers display
 * transition settings that are looked up through parent nodes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bx/debug.h"
#include "core/html/animation/H5CssAnimation.h"
#include "core/html/css/H5NameConstants.h"
#include "core/html/css/H5Style.h"

using namespace tovri;

namespace {

// y at x of the cubic Bézier through (0, 0), (x1, y1), (x2, y2), (1, 1), in double by bisection on x(t).
double referenceY(double x1, double y1, double x2, double y2, double x) {
    // The end points are 0 and 1, so the first Bernstein term vanishes and the last is just t³.
    // The same formula serves x and y.
    auto bez = [](double p1, double p2, double t) {
        return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t;
    };
    // The root stays between lo and hi as long as x(t) does not fall, which holds for x1 and x2
    // within [0, 1]. A hundred halvings go beyond what a double can resolve, so the loop needs no
    // tolerance test.
    double lo = 0, hi = 1;
    for (int i = 0; i < 100; ++i) {
        double m = 0.5 * (lo + hi);
        (bez(x1, x2, m) < x ? lo : hi) = m;
    }
    // The t found on the x curve is put into the y curve, which gives y as a function of x.
    return bez(y1, y2, 0.5 * (lo + hi));
}

// Largest |getYByX - reference| over x = 0, 0.01, ..., 1.
double worstError(H5CssAnimationTimeingFunction fn) {
    // The function arrives as a copy, so the coefficients and the last answer that getYByX
    // remembers do not reach the caller's object. The reference reads the stored control points,
    // after any clamping by create.
    double worst = 0;
    for (int i = 0; i <= 100; ++i) {
        float x = (float)i / 100.0f;
        double e = std::fabs(fn.getYByX(x) - referenceY(fn.x1, fn.y1, fn.x2, fn.y2, x));
        if (!(e <= worst))
            worst = e;
    }
    return worst;
}

} // namespace

TEST(H5CssAnimationTimeingFunction, CurvesMatchTheCubicBezierDefinition) {
    // The list mixes keywords with awkward curves. For (0, 1, 1, 0), x(t) is 3t² - 2t³, which is
    // flat at both ends. For 0.2 and 0.5333333 the t³ coefficient 1 + 3·x1 - 3·x2 is 1 + 0.6 -
    // 1.6, about 0, so the cubic is nearly a quadratic.
    const char* kCurves[] = {"ease",
                             "ease-in",
                             "ease-out",
                             "ease-in-out",
                             "linear",
                             "cubic-bezier(0.1, 0.7, 1.0, 0.1)",
                             "cubic-bezier(0.68, -0.55, 0.27, 1.55)",
                             "cubic-bezier(0.9, 0.1, 0.1, 0.9)",
                             "cubic-bezier(0, 1, 1, 0)",
                             "cubic-bezier(0.2, 0.3, 0.5333333, 0.8)"};
    for (const char* text : kCurves) {
        H5CssAnimationTimeingFunction fn;
        H5CssAnimationTimeingFunction::create(fn, stringT(text));
        EXPECT_LT(worstError(fn), 1e-3) << text;
    }
}

// Single-precision roots lose digits near the ends and where x(t) is flat; 16,000 curves stay well inside the
// tolerance.
TEST(H5CssAnimationTimeingFunction, EveryCurveOfAGridIsAccurate) {
    // The x values step by 0.05 and the y values by 0.2, which makes 21 · 21 · 6 · 6 = 15876
    // curves.
    for (int a = 0; a <= 20; ++a)
        for (int b = 0; b <= 20; ++b)
            for (int c = 0; c <= 10; c += 2)
                for (int d = 0; d <= 10; d += 2) {
                    H5CssAnimationTimeingFunction fn;
                    // The points are set before the first getYByX on a new object, so no stale
                    // mark is needed here. An object that has already answered needs one.
                    fn.x1 = a / 20.0f, fn.x2 = b / 20.0f, fn.y1 = c / 10.0f, fn.y2 = d / 10.0f;
                    double e = worstError(fn);
                    if (!(e < 2e-5))
                        ADD_FAILURE() << fn.x1 << " " << fn.y1 << " " << fn.x2 << " " << fn.y2 << " error " << e;
                }
    // And control points off the grid.
    uint32_t seed = 12345;
    // A fixed seed and unsigned wraparound give the same sequence on each run. The top 24 bits fit
    // a float exactly, so the result lies in [0, 1) and cannot round up to 1.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / (float)(1u << 24);
    };
    for (int i = 0; i < 3000; ++i) {
        H5CssAnimationTimeingFunction fn;
        // The comma operator evaluates from left to right, so the four draws go to the points in a
        // defined order.
        fn.x1 = next(), fn.y1 = next(), fn.x2 = next(), fn.y2 = next();
        double e = worstError(fn);
        if (!(e < 2e-5))
            ADD_FAILURE() << fn.x1 << " " << fn.y1 << " " << fn.x2 << " " << fn.y2 << " error " << e;
    }
}

TEST(H5CssAnimationTimeingFunction, LinearAndEndsAndOutsideInputs) {
    H5CssAnimationTimeingFunction linear;
    H5CssAnimationTimeingFunction::create(linear, stringT("linear"));
    EXPECT_NEAR(linear.getYByX(0.5f), 0.5f, 1e-6);
    // The coefficients are computed by the first getYByX, not by create, so they can be checked
    // only after a call. With x1 = 0 and x2 = 1 they are ax = 1 + 0 - 3 = -2, bx = 3 and cx = 0;
    // at t = 0.5 that gives -0.25 + 0.75 = 0.5.
    EXPECT_FALSE(linear.stale);
    EXPECT_FLOAT_EQ(linear.ax, -2.0f);
    EXPECT_FLOAT_EQ(linear.bx, 3.0f);
    EXPECT_FLOAT_EQ(linear.cx, 0.0f);

    // The remembered last answer follows a new curve, whether made by create or by new control points.
    H5CssAnimationTimeingFunction::create(linear, stringT("ease-in"));
    EXPECT_NEAR(linear.getYByX(0.5f), referenceY(0.42, 0.0, 1.0, 1.0, 0.5), 1e-5);
    // Writing the points directly leaves the remembered coefficients and answer in place, so stale
    // must be set as well. The x asked for is the same 0.5 as before, which would bring back the
    // ease-in answer if the memory were not dropped.
    linear.x1 = 0.0f, linear.y1 = 0.0f, linear.x2 = 0.58f, linear.y2 = 1.0f, linear.stale = true;
    EXPECT_NEAR(linear.getYByX(0.5f), referenceY(0.0, 0.0, 0.58, 1.0, 0.5), 1e-5);
    // The same question again is the case that the remembered answer serves, and it must give the
    // same value.
    EXPECT_NEAR(linear.getYByX(0.5f), referenceY(0.0, 0.0, 0.58, 1.0, 0.5), 1e-5);

    // x outside [0, 1] or NaN has no root on the curve: the nearer end, never NaN.
    const char* kCurves[] = {"ease", "ease-in", "ease-out", "ease-in-out", "linear", "cubic-bezier(0, 1, 1, 0)"};
    for (const char* text : kCurves) {
        H5CssAnimationTimeingFunction fn;
        H5CssAnimationTimeingFunction::create(fn, stringT(text));
        EXPECT_NEAR(fn.getYByX(0.0f), 0.0f, 1e-6) << text;
        EXPECT_NEAR(fn.getYByX(1.0f), 1.0f, 1e-6) << text;
        EXPECT_FLOAT_EQ(fn.getTByX(1.5f), 1.0f) << text;
        EXPECT_FLOAT_EQ(fn.getYByX(1.5f), 1.0f) << text;
        EXPECT_FLOAT_EQ(fn.getTByX(-0.5f), 0.0f) << text;
        EXPECT_FLOAT_EQ(fn.getYByX(-0.5f), 0.0f) << text;
        EXPECT_FLOAT_EQ(fn.getYByX(NAN), 0.0f) << text;
        EXPECT_FLOAT_EQ(fn.getYByX(INFINITY), 1.0f) << text;
    }
}

// Curves whose cubic drops a degree (x2 - x1 = 1/3 makes the t³ coefficient 0) or whose coefficients are all but 0.
TEST(H5CssAnimationTimeingFunction, DegenerateCubicsStillSolve) {
    // The first two rows have a t³ coefficient of 0: 1 + 0 - 1 and 1 + 2 - 3. With thirds in the
    // fourth row the t² coefficient vanishes too and x(t) is simply t. The rows with four equal
    // zeros or ones give t³ and 1 - (1 - t)³, which are flat at one end.
    struct Case {
        float x1, y1, x2, y2;
    } kCases[] = {{0.0f, 0.2f, 1.0f / 3.0f, 0.8f}, {2.0f / 3.0f, 0.0f, 1.0f, 1.0f},
                  {0.5f, 0.5f, 0.5f, 0.5f},        {1.0f / 3.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f},
                  {0.0f, 0.0f, 0.0f, 0.0f},        {1.0f, 1.0f, 1.0f, 1.0f}};
    for (const auto& c : kCases) {
        H5CssAnimationTimeingFunction fn;
        fn.x1 = c.x1, fn.y1 = c.y1, fn.x2 = c.x2, fn.y2 = c.y2;
        EXPECT_LT(worstError(fn), 1e-3) << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
    }
    // The t³ coefficient rounds to +6e-8: the formulas answer 0 for every x.
    H5CssAnimationTimeingFunction fn;
    H5CssAnimationTimeingFunction::create(fn, stringT("cubic-bezier(0, 0.2, 0.3333333, 0.8)"));
    EXPECT_LT(worstError(fn), 1e-3);
    // Here x(t) is practically t², so x = 0.5 gives t = 0.7071068. Then y = -0.8t³ + 1.2t² + 0.6t
    // = -0.2828427 + 0.6 + 0.4242641 = 0.7414214.
    EXPECT_NEAR(fn.getYByX(0.5f), 0.7414214f, 1e-5);
}

TEST(H5CssAnimationTimeingFunction, CreateParsesAndMarksStale) {
    H5CssAnimationTimeingFunction fn;
    (void)fn.getYByX(0.3f);
    EXPECT_FALSE(fn.stale);
    H5CssAnimationTimeingFunction::create(fn, stringT("cubic-bezier(0.68, -0.55, 0.27, 1.55)"));
    // The object has already answered once, so create must mark it stale or the old curve would go
    // on answering.
    EXPECT_TRUE(fn.stale);
    EXPECT_FLOAT_EQ(fn.x1, 0.68f);
    // The y values are clamped to [0, 1] when parsed: -0.55 becomes 0 and 1.55 becomes 1.
    EXPECT_FLOAT_EQ(fn.y1, 0.0f);
    EXPECT_FLOAT_EQ(fn.x2, 0.27f);
    EXPECT_FLOAT_EQ(fn.y2, 1.0f);
    // No overshoot: the eased value stays within [0, 1].
    for (int i = 0; i <= 100; ++i) {
        float y = fn.getYByX(i / 100.0f);
        EXPECT_GE(y, -1e-6f);
        EXPECT_LE(y, 1.0f + 1e-6f);
    }
    H5CssAnimationTimeingFunction five;
    // Validation and parsing differ on purpose in this check: isValid refuses five arguments,
    // while create takes the first four, so y2 is 0.4.
    H5CssAnimationTimeingFunction::create(five, stringT("cubic-bezier(0.1, 0.2, 0.3, 0.4, 0.5)"));
    EXPECT_FALSE(H5CssAnimationTimeingFunction::isValid(stringT("cubic-bezier(0.1, 0.2, 0.3, 0.4, 0.5)")));
    EXPECT_FLOAT_EQ(five.y2, 0.4f);
    H5CssAnimationTimeingFunction easeIn;
    H5CssAnimationTimeingFunction::create(easeIn, stringT("EASE-IN"));
    EXPECT_FLOAT_EQ(easeIn.x1, 0.42f);
    EXPECT_FLOAT_EQ(easeIn.x2, 1.0f);
    // Texts that create cannot read fall back to ease, (0.25, 0.1, 0.25, 1). Keywords match in
    // either case, as EASE-IN shows above, but the function name cubic-bezier must be in lower
    // case.
    for (const char* text : {"cubic-bezier(0.1, 0.2, 0.3)", "steps(4)", "CUBIC-BEZIER(0,0,1,1)", "bounce"}) {
        H5CssAnimationTimeingFunction f;
        // A value that differs from the default shows that the fallback overwrites the old points
        // instead of leaving them.
        f.x1 = 0.9f;
        H5CssAnimationTimeingFunction::create(f, stringT(text));
        EXPECT_FLOAT_EQ(f.x1, 0.25f) << text;
        EXPECT_FLOAT_EQ(f.y1, 0.1f) << text;
        EXPECT_FLOAT_EQ(f.x2, 0.25f) << text;
        EXPECT_FLOAT_EQ(f.y2, 1.0f) << text;
    }
}

namespace {

// The arguments are plain texts, with the iterations ahead of the delay, so a swapped pair still
// compiles. Name, play state and fill mode are fixed.
H5CssAnimation animationOf(const char* duration, const char* iterations, const char* delay, const char* direction,
                           const char* timing = "linear") {
    H5CssAnimation a;
    H5CssAnimation::create(a, stringT("spin"), stringT(duration), stringT(timing), stringT(iterations), stringT(delay),
                           stringT(direction), stringT("running"), stringT("none"));
    return a;
}

} // namespace

TEST(H5CssAnimation, PhaseOfAnAlternateRun) {
    H5CssAnimation a = animationOf("2s", "3", "1s", "alternate");
    // The phase comes from (time - delay) / duration. At 3.5 that is 2.5 / 2 = 1.25: iteration 1
    // runs backwards, so 0.25 becomes 0.75. At 5.5 it is 2.25, and iteration 2 runs forwards
    // again. At 100 it is 49.5: the phase stays at 1, but the iteration is 49 and is not capped at
    // the count of 3. The start at 1.0 and the end at 7.0 are both inclusive.
    struct Case {
        float time, phase;
        int iteration;
        bool began, finished;
    } kCases[] = {
        {0.0f, 0.0f, 0, false, false}, {0.5f, 0.0f, 0, false, false}, {1.0f, 0.0f, 0, true, false},
        {2.0f, 0.5f, 0, true, false},  {3.5f, 0.75f, 1, true, false}, {4.0f, 0.5f, 1, true, false},
        {5.5f, 0.25f, 2, true, false}, {7.0f, 1.0f, 3, true, true},   {100.0f, 1.0f, 49, true, true},
    };
    for (const auto& c : kCases) {
        EXPECT_FLOAT_EQ(a.getPhase(c.time), c.phase) << c.time;
        EXPECT_EQ(a.getIteration(c.time), c.iteration) << c.time;
        EXPECT_EQ(a.isBegan(c.time), c.began) << c.time;
        EXPECT_EQ(a.isFinished(c.time), c.finished) << c.time;
    }
    // Two alternate iterations end at 1, not back at 0.
    H5CssAnimation two = animationOf("2s", "2", "0s", "alternate");
    EXPECT_FLOAT_EQ(two.getPhase(3.0f), 0.5f);
    EXPECT_FLOAT_EQ(two.getPhase(4.0f), 1.0f);
    EXPECT_TRUE(two.isFinished(4.0f));
    // Normal direction restarts each iteration.
    H5CssAnimation normal = animationOf("2s", "3", "1s", "normal");
    // Time, duration and delay match the 3.5 row above, which gave 0.75 because it ran backwards.
    EXPECT_FLOAT_EQ(normal.getPhase(3.5f), 0.25f);
}

TEST(H5CssAnimation, IterationCountsAndDirections) {
    struct Case {
        const char* iterations;
        const char* direction;
        // Negative counts, including -3, run without end. The keyword is read in either case, and
        // nan or an overflowing 1e999 also becomes -1. The texts 2.5 and 1e9 give 1, while a plain
        // integer that is too large stops at 2147483647.
        int count;
        // Only 0 and 1 occur here: reverse reads as 0, the same as normal, and the text "1" reads
        // as 1, the value alternate has.
        int directionValue;
        // At 5 s the elapsed 4.5 s are in iteration 4, which is even, so alternate and normal
        // agree on 0.5. Counts of 0 and 1 are over by then and hold 1.
        float phaseAt5; // duration 1 s, delay 0.5 s
        bool finishedAt5;
    } kCases[] = {
        {"infinite", "normal", -1, 0, 0.5f, false},
        {"INFINITE", "reverse", -1, 0, 0.5f, false},
        {"0", "normal", 0, 0, 1.0f, true},
        {"2.5", "normal", 1, 0, 1.0f, true},
        {"-3", "normal", -3, 0, 0.5f, false},
        {"10", "1", 10, 1, 0.5f, false},
        {"nan", "normal", -1, 0, 0.5f, false},
        {"-Infinity", "normal", -1, 0, 0.5f, false},
        {"1e999", "normal", -1, 0, 0.5f, false},
        {"1e9", "normal", 1, 0, 1.0f, true},
        {"99999999999999", "normal", 2147483647, 0, 0.5f, false},
    };
    for (const auto& c : kCases) {
        H5CssAnimation a = animationOf("1s", c.iterations, "0.5s", c.direction);
        EXPECT_EQ((int)a.getIterationCount(), c.count) << c.iterations;
        EXPECT_EQ((int)a.getDirection(), c.directionValue) << c.iterations;
        EXPECT_FLOAT_EQ(a.getPhase(5.0f), c.phaseAt5) << c.iterations;
        EXPECT_EQ(a.isFinished(5.0f), c.finishedAt5) << c.iterations;
        // At 0.4 s the delay of 0.5 s is not over, so even a count of 0 is not finished yet.
        EXPECT_FALSE(a.isFinished(0.4f)) << c.iterations;
    }
    // A count of 0 is finished as soon as the delay has passed.
    H5CssAnimation zero = animationOf("1s", "0", "0.5s", "normal");
    EXPECT_FLOAT_EQ(zero.getPhase(0.5f), 1.0f);
    EXPECT_TRUE(zero.isFinished(0.5f));
    // Infinite runs never finish.
    H5CssAnimation forever = animationOf("1s", "infinite", "0s", "alternate");
    EXPECT_FALSE(forever.isFinished(1e6f));
    // 1.25 is a quarter into iteration 1, which runs backwards: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(forever.getPhase(1.25f), 0.75f);
}

// Zero, negative and NaN durations and delays: no division by zero, a counted 0 s run jumps to its end, an endless
// one stays at its start; a negative delay is kept (the run starts partway), a NaN one is 0.
TEST(H5CssAnimation, ZeroAndHostileTimes) {
    struct Case {
        const char* duration;
        const char* delay;
        // A time needs a unit unless it is 0, so "2" reads as 0. A negative duration becomes 0
        // while a negative delay stays, and a number too large for a float becomes infinity.
        float duration_s, delay_s;
    } kCases[] = {
        {"0s", "0s", 0.0f, 0.0f},
        {"0", "1s", 0.0f, 1.0f},
        {"-2s", "-1s", 0.0f, -1.0f},
        {"2", "2", 0.0f, 0.0f},
        {"500ms", "1s", 0.5f, 1.0f},
        {"abc", "nan", 0.0f, 0.0f},
        {"1e999s", "1e999s", INFINITY, INFINITY},
    };
    for (const auto& c : kCases) {
        H5CssAnimation a = animationOf(c.duration, "1", c.delay, "normal");
        EXPECT_FLOAT_EQ(a.getDuration(), c.duration_s) << c.duration;
        EXPECT_FLOAT_EQ(a.getDelay(), c.delay_s) << c.delay;
    }
    H5CssAnimation zero = animationOf("0s", "3", "1s", "alternate");
    EXPECT_FLOAT_EQ(zero.getPhase(0.5f), 0.0f);
    EXPECT_FALSE(zero.isFinished(0.5f));
    // The jump from 0 to 1 happens exactly when the delay has passed. With no length to divide by,
    // the iteration stays 0.
    EXPECT_FLOAT_EQ(zero.getPhase(1.0f), 1.0f);
    EXPECT_TRUE(zero.isFinished(1.0f));
    EXPECT_EQ(zero.getIteration(5.0f), 0);
    H5CssAnimation zeroForever = animationOf("0s", "infinite", "0s", "normal");
    EXPECT_FLOAT_EQ(zeroForever.getPhase(3.0f), 0.0f);
    EXPECT_FALSE(zeroForever.isFinished(3.0f));

    // A negative delay: the run is a quarter through at time 0 and has begun.
    H5CssAnimation early = animationOf("2s", "1", "-0.5s", "normal");
    EXPECT_TRUE(early.isBegan(0.0f));
    // At time 0 the run is 0.5 s old, and 0.5 / 2 = 0.25. It therefore ends at 1.5 s, not at 2 s.
    EXPECT_FLOAT_EQ(early.getPhase(0.0f), 0.25f);
    EXPECT_FLOAT_EQ(early.getPhase(1.0f), 0.75f);
    EXPECT_EQ(early.getIteration(1.0f), 0);
    EXPECT_TRUE(early.isFinished(1.5f));
    H5CssAnimation alternate = animationOf("1s", "infinite", "-1.25s", "alternate");
    // 1.25 s have passed at time 0, so iteration 1 is a quarter done and runs backwards, giving
    // 0.75.
    EXPECT_FLOAT_EQ(alternate.getPhase(0.0f), 0.75f);

    // The timing function's phase guards the raw arguments the same way.
    H5CssAnimationTimeingFunction fn;
    H5CssAnimationDirection normal(0);
    // The arguments are time, duration, delay, count and direction. A duration of zero, NaN or
    // less than zero is treated alike, so a counted run is at its end.
    EXPECT_FLOAT_EQ(fn.getPhase(1.0f, 0.0f, 0.0f, 1, normal), 1.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(1.0f, NAN, 0.0f, 1, normal), 1.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(1.0f, -1.0f, 0.0f, 1, normal), 1.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(0.5f, 1.0f, NAN, 1, normal), 0.5f);
    // A delay of -3 makes 3.5 s of a 1 s run elapsed, which is past its single iteration.
    EXPECT_FLOAT_EQ(fn.getPhase(0.5f, 1.0f, -3.0f, 1, normal), 1.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(0.5f, 1.0f, -0.25f, 1, normal), 0.75f);
    EXPECT_FLOAT_EQ(fn.getPhase(1.0f, 0.0f, 0.0f, -1, normal), 0.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(NAN, 1.0f, 0.0f, 1, normal), 0.0f);
    // Dividing 1 by 1e-40 goes beyond the float range, so the quotient is infinite and has no
    // usable fraction. The expected answer is a plain 1.
    EXPECT_FLOAT_EQ(fn.getPhase(1.0f, 1e-40f, 0.0f, -1, normal), 1.0f);
    // An iteration number of 3e9 does not fit a 32-bit int. Floats of that size are whole numbers,
    // so the fraction, and with it the phase, is 0.
    EXPECT_FLOAT_EQ(fn.getPhase(3e9f, 1.0f, 0.0f, -1, normal), 0.0f);
    EXPECT_FLOAT_EQ(fn.getPhase(0.25f, 1.0f, 0.0f, 1, normal), 0.25f);
}

namespace {
// The hook below is a lambda without captures, so its counter needs static storage.
int sBreaks = 0;
}

TEST(H5CssAnimationTimeingFunction, AlphaBetweenKeyTimes) {
    H5CssAnimationTimeingFunction fn;
    // Alpha is the position between two key times: (0.75 - 0.5) / (1.0 - 0.5) = 0.5.
    EXPECT_FLOAT_EQ(fn.getAlpha(0.75f, 0.5f, 1.0f), 0.5f);
    // Two equal key times leave nothing to divide by, so the answer depends on whether the time
    // has reached them: 1 at the key, 0 before it.
    EXPECT_FLOAT_EQ(fn.getAlpha(0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_FLOAT_EQ(fn.getAlpha(0.5f, 1.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(fn.getAlpha(1.0f, 0.0f, 1.5f), 1.0f / 1.5f);

    sBreaks = 0;
    // The hook counts how often getAlpha reports a time outside its two keys. Time past the end,
    // time before the start and NaN each count once, which makes 3, and each still returns a value
    // in [0, 1].
    bx::DebugBreakHook previous = bx::setDebugBreakHook([] { ++sBreaks; });
    EXPECT_FLOAT_EQ(fn.getAlpha(1.5f, 0.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(fn.getAlpha(-0.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(fn.getAlpha(NAN, 0.0f, 1.0f), 0.0f);
    // The previous hook is put back before the final check, so later tests do not count into this
    // one.
    bx::setDebugBreakHook(previous);
    EXPECT_EQ(sBreaks, 3);
}

TEST(H5CssAnimationArray, ListsRepeatTheirLastEntry) {
    H5CssAnimationArray list;
    H5CssAnimationArray::create(list, stringT("a, b"), stringT("1s"), stringT("ease-in, linear"), stringT("1"),
                                stringT("0"), stringT("normal"), stringT("running"), stringT("none"));
    // The number of names decides the number of animations; the single duration "1s" is used for
    // both.
    ASSERT_EQ(list.getAnimationCount(), 2u);
    EXPECT_STREQ(list.getAnimation(0).getName().c_str(), "a");
    EXPECT_STREQ(list.getAnimation(1).getName().c_str(), "b");
    EXPECT_FLOAT_EQ(list.getAnimation(0).getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(list.getAnimation(1).getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(list.getAnimation(0).getTimingFunction().x1, 0.42f);
    EXPECT_FLOAT_EQ(list.getAnimation(1).getTimingFunction().x1, 0.0f);
    EXPECT_FLOAT_EQ(list.getAnimation(1).getTimingFunction().y2, 1.0f);

    // The shorthand's blank-separated longhands; a third duration is ignored, bezier arguments stay one piece.
    H5CssAnimationArray::create(list, stringT("a b"), stringT("1s 2s 3s"),
                                stringT("cubic-bezier(0.1, 0.2, 0.3, 0.4) ease-out"), stringT("infinite 2"),
                                stringT("250ms"), stringT("alternate"), stringT("paused running"),
                                stringT("both, forwards"));
    // Calling create on a filled list replaces its entries. Blanks and commas both separate
    // entries, but blanks and commas inside parentheses do not.
    ASSERT_EQ(list.getAnimationCount(), 2u);
    const H5CssAnimation& a = list.getAnimation(0);
    const H5CssAnimation& b = list.getAnimation(1);
    EXPECT_FLOAT_EQ(a.getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(b.getDuration(), 2.0f);
    EXPECT_FLOAT_EQ(a.getTimingFunction().x1, 0.1f);
    EXPECT_FLOAT_EQ(a.getTimingFunction().y2, 0.4f);
    EXPECT_FLOAT_EQ(b.getTimingFunction().x2, 0.58f);
    EXPECT_EQ((int)a.getIterationCount(), -1);
    EXPECT_EQ((int)b.getIterationCount(), 2);
    EXPECT_FLOAT_EQ(a.getDelay(), 0.25f);
    // Only one delay and one direction were given, so b takes over a's 250 ms and alternate.
    EXPECT_FLOAT_EQ(b.getDelay(), 0.25f);
    EXPECT_EQ((int)b.getDirection(), 1);
    // The play state is 0 for running and 1 for paused. The fill mode is 1 for forwards and 3 for
    // both.
    EXPECT_EQ((int)a.getPlayState(), 1);
    EXPECT_EQ((int)b.getPlayState(), 0);
    EXPECT_EQ((int)a.getFillMode(), 3);
    EXPECT_EQ((int)b.getFillMode(), 1);

    stringVector names = list.getAnimationName();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "a");
    EXPECT_STREQ(names[1].c_str(), "b");

    // Empty lists take each class's default; quoted names keep their quotes and blanks; no names, no animations.
    H5CssAnimationArray::create(list, stringT("\"x y\",z"), stringT(""), stringT(""), stringT(""), stringT(""),
                                stringT(""), stringT(""), stringT(""));
    ASSERT_EQ(list.getAnimationCount(), 2u);
    EXPECT_STREQ(list.getAnimation(0).getName().c_str(), "\"x y\"");
    EXPECT_FLOAT_EQ(list.getAnimation(1).getDuration(), 0.0f);
    EXPECT_FLOAT_EQ(list.getAnimation(1).getTimingFunction().x1, 0.25f);
    EXPECT_EQ((int)list.getAnimation(1).getIterationCount(), 0); // an empty text reads as the integer 0
    H5CssAnimationArray::create(list, stringT(" , "), stringT("1s"), stringT("ease"), stringT("1"), stringT("0"),
                                stringT("normal"), stringT("running"), stringT("none"));
    // The list held two animations before this call, so the old ones are dropped even when the
    // names are only separators.
    EXPECT_EQ(list.getAnimationCount(), 0u);
}

TEST(H5CssAnimationArray, ExtendRepeatsTheLastEntry) {
    stringVector list;
    // An empty list has no last entry to repeat, so it is filled with empty texts.
    extend(list, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].empty() && list[1].empty());
    list = {stringT("a"), stringT("b")};
    extend(list, 4);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_STREQ(list[3].c_str(), "b");
    // A target below the current size changes nothing: extend does not shorten a list.
    extend(list, 1);
    EXPECT_EQ(list.size(), 4u);
    std::vector<stringT> plain{stringT("x")};
    extend(plain, 3);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_STREQ(plain[2].c_str(), "x");
}

namespace {

// The smallest node that the lookup can walk: its own settings and a pointer to the parent, which
// it does not own. A null parent ends the walk.
struct Node : IH5DisplayTransitionNode {
    H5CssDisplayTransition settings;
    const Node* parent = nullptr;
    const H5CssDisplayTransition& displayTransition() const override { return settings; }
    const IH5DisplayTransitionNode* parentTransitionNode() const override { return parent; }
};

} // namespace

TEST(H5CssDisplayTransition, DefaultsAndLookupThroughAncestors) {
    H5CssDisplayTransition d;
    EXPECT_FALSE(d.isEase());
    EXPECT_FLOAT_EQ(d.rate, 0.0f);
    EXPECT_EQ(d.lastValue, 0);
    EXPECT_FLOAT_EQ(d.timingFunction.x1, 0.25f);
    EXPECT_FLOAT_EQ(d.timingFunction.y2, 1.0f);

    Node root, mid, leaf;
    mid.parent = &root;
    leaf.parent = &mid;
    // With no transition in force on the whole path the lookup still returns a record, one with
    // ease off. A null start node gives the same.
    H5CssDisplayTransition found = findDisplayTransition(&leaf);
    EXPECT_FALSE(found.isEase());
    EXPECT_FALSE(hasEaseDisplayTransition(&leaf));
    EXPECT_FALSE(findDisplayTransition(nullptr).isEase());

    root.settings.ease = true;
    root.settings.rate = 0.3f;
    root.settings.lastValue = 7;
    H5CssAnimationTimeingFunction::create(root.settings.timingFunction, stringT("ease-in-out"));
    // The result is held by value, so the lookup has to be repeated after root's settings change.
    found = findDisplayTransition(&leaf);
    EXPECT_TRUE(found.isEase());
    EXPECT_FLOAT_EQ(found.rate, 0.3f);
    EXPECT_EQ(found.lastValue, 7);
    EXPECT_FLOAT_EQ(found.timingFunction.x1, 0.42f);
    EXPECT_TRUE(hasEaseDisplayTransition(&leaf));
    // The second argument tells whether the node itself counts. With false, leaf still finds root
    // above it, while root has no ancestor to ask.
    EXPECT_TRUE(hasEaseDisplayTransition(&leaf, false));
    EXPECT_FALSE(hasEaseDisplayTransition(&root, false));
    EXPECT_TRUE(hasEaseDisplayTransition(&root, true));

    // The nearest record in force wins.
    mid.settings.ease = true;
    mid.settings.rate = 2.0f;
    // Both mid and root are in force now; the walk from leaf meets mid first, so the rate is 2 and
    // not 0.3.
    EXPECT_FLOAT_EQ(findDisplayTransition(&leaf).rate, 2.0f);

    // Settings from the longhands' texts.
    struct Case {
        const char* timing;
        const char* rate;
        // An empty rate gives the default 0.3, while a negative or overflowing one gives 0.
        // Reading stops at the first character that is not part of the number, so "3x" is 3.
        // Timing texts that cannot be read give ease, whose x1 is 0.25.
        float x1, rateValue;
    } kCases[] = {{"ease-in", "0.5", 0.42f, 0.5f},
                  {"", "", 0.25f, 0.3f},
                  {"linear", "-2", 0.0f, 0.0f},
                  {"steps(2)", "1e999", 0.25f, 0.0f},
                  {"cubic-bezier(0.1,0,1,1)", "3x", 0.1f, 3.0f}};
    for (const auto& c : kCases) {
        H5CssDisplayTransition s;
        // A leftover value shows that create also resets lastValue to 0.
        s.lastValue = 9;
        H5CssDisplayTransition::create(s, stringT(c.timing), stringT(c.rate));
        // Calling create puts the transition in force even when both texts are empty.
        EXPECT_TRUE(s.isEase()) << c.timing;
        EXPECT_FLOAT_EQ(s.timingFunction.x1, c.x1) << c.timing;
        EXPECT_FLOAT_EQ(s.rate, c.rateValue) << c.rate;
        EXPECT_EQ(s.lastValue, 0);
    }

    // Validation is stricter than create: steps() and the empty text are refused here, although
    // create accepts them and falls back to ease.
    const char* kValid[] = {"ease-in-out", "cubic-bezier(0.1, 0.2, 0.3, 0.4)", "LINEAR"};
    const char* kInvalid[] = {"steps(4, end)", "cubic-bezier(0.1, 0.2, 0.3)", "step-start", ""};
    for (const char* t : kValid)
        EXPECT_TRUE(H5CssDisplayTransitionTimingFunction::isValid(stringT(t))) << t;
    for (const char* t : kInvalid)
        EXPECT_FALSE(H5CssDisplayTransitionTimingFunction::isValid(stringT(t))) << t;
}

// The "animation" shorthand's longhands (entries separated by blanks) build the list its words describe.
TEST(H5CssAnimationArray, BuiltFromTheShorthandsLonghands) {
    NameString::init();
    H5Style style;
    // Within an entry the first time is the duration and the second the delay. Words that an entry
    // leaves out must still fill a place in the longhands, or b's values would move to a: a has no
    // fill mode and b has no count, yet a reads none and b reads both.
    style.parse("animation: a 1s cubic-bezier(0.1, 0.2, 0.3, 0.4) infinite alternate, b 2s 0.5s ease-in both paused",
                nullptr);
    // A property without a value comes back as null, and then the given default text takes its
    // place.
    auto text = [&](const NameString& name, const char* fallback) {
        const char* v = style.getValue(name);
        return stringT(v ? v : fallback);
    };
    H5CssAnimationArray list;
    H5CssAnimationArray::create(list, text(NSAnimationName, ""), text(NSAnimationDuration, "0"),
                                text(NSAnimationTimingFunction, "ease"), text(NSAnimationIterationCount, "1"),
                                text(NSAnimationDelay, "0"), text(NSAnimationDirection, "normal"),
                                text(NSAnimationPlayState, "running"), text(NSAnimationFillMode, "none"));
    ASSERT_EQ(list.getAnimationCount(), 2u);
    const H5CssAnimation& a = list.getAnimation(0);
    const H5CssAnimation& b = list.getAnimation(1);
    EXPECT_STREQ(a.getName().c_str(), "a");
    EXPECT_STREQ(b.getName().c_str(), "b");
    EXPECT_FLOAT_EQ(a.getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(b.getDuration(), 2.0f);
    EXPECT_FLOAT_EQ(a.getDelay(), 0.0f);
    EXPECT_FLOAT_EQ(b.getDelay(), 0.5f);
    // The curve of a contains commas and blanks. Reading 0.3 here and ease-in's 0.42 for b shows
    // that it stayed one entry.
    EXPECT_FLOAT_EQ(a.getTimingFunction().x2, 0.3f);
    EXPECT_FLOAT_EQ(b.getTimingFunction().x1, 0.42f);
    EXPECT_EQ((int)a.getIterationCount(), -1);
    EXPECT_EQ((int)b.getIterationCount(), 1);
    EXPECT_EQ((int)a.getDirection(), 1);
    EXPECT_EQ((int)b.getDirection(), 0);
    EXPECT_EQ((int)a.getFillMode(), 0);
    EXPECT_EQ((int)b.getFillMode(), 3);
    EXPECT_EQ((int)a.getPlayState(), 0);
    EXPECT_EQ((int)b.getPlayState(), 1);
}
