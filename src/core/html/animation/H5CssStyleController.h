#pragma once
// The registry of the 31 animatable properties: for each, the text of its default value and the four typed
// operations that make tracks and transitions from computed styles and write their values into an element. Each
// document owns one, built in its constructor and only read afterwards. View thread only.

#include <string_view>

#include "core/helper/NameString.h"
#include "core/html/animation/H5CssAnimatedElement.h"
#include "core/html/animation/H5CssAnimation.h"
#include "core/html/animation/H5CssAnimationClip.h"
#include "core/html/animation/H5CssTransition.h"
#include "tinystl/unordered_map.h"

namespace tovri {

class H5CssStyleController {
public:
    using TrackFactory = H5CssAnimationClip::TrackBase* (*)(const IH5AnimatableStyle& first,
                                                            const IH5AnimatableStyle& second);
    using TransitionFactory = H5CssTransitionBase* (*)(const IH5AnimatableStyle& from, const IH5AnimatableStyle& to);
    using AnimationApplier = bool (*)(H5CssAnimationClip::TrackBase& track, float time, H5CssAnimation& animation,
                                      IH5AnimatedElement& element);
    using TransitionApplier = bool (*)(H5CssTransitionBase& transition, float time, IH5AnimatedElement& element);

    struct entry {
        NameString defaultText;
        TrackFactory trackFactory = nullptr;
        TransitionFactory transitionFactory = nullptr;
        AnimationApplier animationApplier = nullptr;
        TransitionApplier transitionApplier = nullptr;
        // The interned property name the entry is registered under.
        NameString propertyName;

        entry() = default;
        entry(const NameString& defaultText, TrackFactory trackFactory, TransitionFactory transitionFactory,
              AnimationApplier animationApplier, TransitionApplier transitionApplier)
            : defaultText(defaultText), trackFactory(trackFactory), transitionFactory(transitionFactory),
              animationApplier(animationApplier), transitionApplier(transitionApplier) {}
    };

    static constexpr int kRowCount = 31;

    H5CssStyleController();
    ~H5CssStyleController();
    H5CssStyleController(const H5CssStyleController&) = delete;
    H5CssStyleController& operator=(const H5CssStyleController&) = delete;

    // Registers the 31 rows; does nothing when the registry holds any entry.
    void init();

    // The entry of an interned name (exact, case-sensitive), or null.
    const entry* find(const NameString& name) const {
        auto it = mEntries.find(name);
        return it != mEntries.end() ? &it->second : nullptr;
    }
    // The same by text, without interning it (page texts must not fill the name table).
    const entry* findByText(std::string_view name) const;
    size_t size() const { return mEntries.size(); }
    // The entries in registration order.
    const tinystl::unordered_map<NameString, entry>& entries() const { return mEntries; }
    // Property texts in registration order.
    static const char* rowName(int row);

private:
    tinystl::unordered_map<NameString, entry> mEntries;
};

} // namespace tovri
