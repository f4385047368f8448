#pragma once
// Keyword values of the style properties that element code reads: each is its index in the property's list.

#include <cstdint>

namespace tovri {

// "inherit;visible;hidden;collapse"
enum visibility : uint8_t {
    visibility_inherit = 0,
    visibility_visible = 1,
    visibility_hidden = 2,
    visibility_collapse = 3,
};

// "flex;none"
enum display : uint8_t {
    display_flex = 0,
    display_none = 1,
};

// "visible;hidden;scroll;auto;no-display;no-content"
enum overflow : uint8_t {
    overflow_visible = 0,
    overflow_hidden = 1,
    overflow_scroll = 2,
    overflow_auto = 3,
    overflow_no_display = 4,
    overflow_no_content = 5,
};

// "normal;nowrap;pre;pre-line;pre-wrap"
enum white_space : uint8_t {
    white_space_normal = 0,
    white_space_nowrap = 1,
    white_space_pre = 2,
    white_space_pre_line = 3,
    white_space_pre_wrap = 4,
};

// "auto;none"
enum pointer_events : uint8_t {
    pointer_events_auto = 0,
    pointer_events_none = 1,
};

// Four edge widths of a box in pixels.
struct edges {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

} // namespace tovri
