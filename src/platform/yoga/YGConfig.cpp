/*
 * Holds the default configuration, the accessors of configurations, the logging route and the
 * names of enum values. One static object serves as the default: it is handed out by pointer and
 * recognised by its address when someone tries to free it. Messages go to a configuration's own
 * logger or, without one, to stderr. The setters ignore a null configuration, and the getters
 * answer zero, false or null for it.
 */
#include "yoga/YGNode.h"

#include <cmath>
#include <cstdio>

namespace {

// The count returned covers the formatted message only, not the prefix or the newline. A level
// outside the table prints as "log" instead of indexing past it.
int defaultLogger(YGConfigConstRef, YGNodeConstRef, YGLogLevel level, const char* format, va_list args) {
    static const char* const kLevels[] = {"error", "warn", "info", "debug", "verbose", "fatal"};
    const char* name = (level >= 0 && level <= YGLogLevelFatal) ? kLevels[level] : "log";
    std::fprintf(stderr, "yoga [%s]: ", name);
    int n = std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    return n;
}

// Built on first use, so it is ready even when another file's static initialiser asks for it.
YGConfig& defaultConfigStorage() {
    static YGConfig config;
    return config;
}

} // namespace

namespace yoga {

const YGConfig* defaultConfig() {
    return &defaultConfigStorage();
}

void log(const YGConfig* config, const YGNode* node, YGLogLevel level, const char* format, ...) {
    // The node's configuration stands in for a missing one, then the default; the logger receives
    // the one chosen here, not the null passed in.
    if (!config)
        config = node && node->config ? node->config : defaultConfig();
    YGLogger logger = config->logger ? config->logger : defaultLogger;
    va_list args;
    va_start(args, format);
    logger(config, node, level, format, args);
    va_end(args);
}

} // namespace yoga

extern "C" {

// With NAN as the value, comparing these by value fails even against themselves: test the unit
// instead.
const YGValue YGValueUndefined = {NAN, YGUnitUndefined};
const YGValue YGValueAuto = {NAN, YGUnitAuto};
const YGValue YGValueZero = {0, YGUnitPoint};

bool YGFloatIsUndefined(float value) {
    return std::isnan(value);
}

YGConfigRef YGConfigNew(void) {
    return new YGConfig();
}

void YGConfigFree(YGConfigRef config) {
    // The default is static storage, never allocated with new, so deleting it would be undefined
    // behaviour. Null passes this test and delete ignores it.
    if (config == &defaultConfigStorage()) {
        yoga::log(config, nullptr, YGLogLevelError, "YGConfigFree: the default configuration cannot be freed");
        return;
    }
    delete config;
}

YGConfigRef YGConfigGetDefault(void) {
    return &defaultConfigStorage();
}

void YGConfigSetPointScaleFactor(YGConfigRef config, float pixelsInPoint) {
    if (!config)
        return;
    // NaN needs its own test because NaN < 0 is false. A factor of -2 is logged and stored as 0,
    // which the layout pass takes as no rounding.
    if (std::isnan(pixelsInPoint) || pixelsInPoint < 0) {
        yoga::log(config, nullptr, YGLogLevelWarn,
                  "YGConfigSetPointScaleFactor: invalid factor %f; rounding turned off", (double)pixelsInPoint);
        pixelsInPoint = 0;
    }
    config->pointScaleFactor = pixelsInPoint;
}

float YGConfigGetPointScaleFactor(YGConfigConstRef config) {
    return config ? config->pointScaleFactor : 0;
}

void YGConfigSetUseWebDefaults(YGConfigRef config, bool enabled) {
    if (config)
        config->useWebDefaults = enabled;
}

bool YGConfigGetUseWebDefaults(YGConfigConstRef config) {
    return config && config->useWebDefaults;
}

void YGConfigSetLogger(YGConfigRef config, YGLogger logger) {
    if (config)
        config->logger = logger;
}

void YGConfigSetContext(YGConfigRef config, void* context) {
    if (config)
        config->context = context;
}

void* YGConfigGetContext(YGConfigConstRef config) {
    return config ? config->context : nullptr;
}

const char* YGAlignToString(YGAlign value) {
    // Indexed by the enum's value: a new enumerator needs its name at the same position and the
    // upper bound below moved to it.
    static const char* const kNames[] = {"auto",     "flex-start",    "center",       "flex-end",    "stretch",
                                         "baseline", "space-between", "space-around", "space-evenly"};
    return (value >= 0 && value <= YGAlignSpaceEvenly) ? kNames[value] : "unknown";
}

const char* YGFlexDirectionToString(YGFlexDirection value) {
    static const char* const kNames[] = {"column", "column-reverse", "row", "row-reverse"};
    return (value >= 0 && value <= YGFlexDirectionRowReverse) ? kNames[value] : "unknown";
}

const char* YGJustifyToString(YGJustify value) {
    static const char* const kNames[] = {"flex-start",    "center",       "flex-end",
                                         "space-between", "space-around", "space-evenly"};
    return (value >= 0 && value <= YGJustifySpaceEvenly) ? kNames[value] : "unknown";
}

const char* YGWrapToString(YGWrap value) {
    static const char* const kNames[] = {"no-wrap", "wrap", "wrap-reverse"};
    return (value >= 0 && value <= YGWrapWrapReverse) ? kNames[value] : "unknown";
}

const char* YGMeasureModeToString(YGMeasureMode value) {
    static const char* const kNames[] = {"undefined", "exactly", "at-most"};
    return (value >= 0 && value <= YGMeasureModeAtMost) ? kNames[value] : "unknown";
}

// Uses the same rounding as the layout pass, which sets forceFloor for the start edges of text.
float YGRoundValueToPixelGrid(double value, double pointScaleFactor, bool forceCeil, bool forceFloor) {
    return yoga::roundToPixelGrid(value, pointScaleFactor, forceCeil, forceFloor);
}

} // extern "C"
