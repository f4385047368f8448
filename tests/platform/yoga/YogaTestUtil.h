// Small helpers for building trees in the layout kit tests.
#pragma once

#include "yoga/Yoga.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ygtest {

// rectOf fills this by position, so the order of the fields matters.
struct Rect {
    float left, top, width, height;
};

// Owns a root; children are added with a setup function and freed with the root.
class Tree {
public:
    // Without a config the root uses the library's default one. A config passed in is not freed
    // here and has to outlive the tree.
    explicit Tree(std::function<void(YGNodeRef)> setup = nullptr, YGConfigRef config = nullptr) {
        mRoot = config ? YGNodeNewWithConfig(config) : YGNodeNew();
        if (setup)
            setup(mRoot);
    }
    // Frees every node still attached below the root, so pointers returned by add are invalid
    // afterwards.
    ~Tree() { YGNodeFreeRecursive(mRoot); }
    // A copy would free the same root a second time.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    YGNodeRef root() const { return mRoot; }

    // setup runs before the node is inserted, so it can add children of its own but cannot yet
    // reach the parent through the node.
    static YGNodeRef add(YGNodeRef parent, std::function<void(YGNodeRef)> setup) {
        YGNodeRef n =
            YGNodeNewWithConfig(YGNodeGetConfig(parent) ? const_cast<YGConfigRef>(YGNodeGetConfig(parent)) : nullptr);
        if (setup)
            setup(n);
        // The child count is the index past the last child, so children stand in the order of the
        // add calls.
        YGNodeInsertChild(parent, n, YGNodeGetChildCount(parent));
        return n;
    }
    YGNodeRef add(std::function<void(YGNodeRef)> setup) { return add(mRoot, std::move(setup)); }

private:
    YGNodeRef mRoot;
};

inline Rect rectOf(YGNodeRef n) {
    return Rect{YGNodeLayoutGetLeft(n), YGNodeLayoutGetTop(n), YGNodeLayoutGetWidth(n), YGNodeLayoutGetHeight(n)};
}

inline void expectRect(YGNodeRef n, Rect e, const std::string& what) {
    Rect a = rectOf(n);
    EXPECT_NEAR(a.left, e.left, 0.01) << what << " left";
    EXPECT_NEAR(a.top, e.top, 0.01) << what << " top";
    EXPECT_NEAR(a.width, e.width, 0.01) << what << " width";
    EXPECT_NEAR(a.height, e.height, 0.01) << what << " height";
}

// Collects log lines of a configuration while alive.
class LogCapture {
public:
    // The logger finds its target through the static sLines, so only one capture may be alive at a
    // time, and the config must outlive it.
    explicit LogCapture(YGConfigRef config = YGConfigGetDefault()) : mConfig(config) {
        sLines = &mLines;
        YGConfigSetLogger(mConfig, &LogCapture::logger);
    }
    // The logger is removed before the pointer is cleared, and mLines is destroyed only after
    // both.
    ~LogCapture() {
        YGConfigSetLogger(mConfig, nullptr);
        sLines = nullptr;
    }
    const std::vector<std::string>& lines() const { return mLines; }
    bool contains(const std::string& part) const {
        for (const auto& l : mLines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    // Lines longer than 511 characters are cut to fit the buffer, while the returned count is that
    // of the full text.
    static int logger(YGConfigConstRef, YGNodeConstRef, YGLogLevel, const char* format, va_list args) {
        char buf[512];
        int n = vsnprintf(buf, sizeof buf, format, args);
        if (sLines)
            sLines->push_back(buf);
        return n;
    }
    static inline std::vector<std::string>* sLines = nullptr;
    YGConfigRef mConfig;
    std::vector<std::string> mLines;
};

} // namespace ygtest
