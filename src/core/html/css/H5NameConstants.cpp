/*
 * Defines the engine's predefined NameString objects: event types, element attributes, CSS
 * property names and a few value keywords, with a table of pointers to them and a second list of
 * names that is handed out as a range. They are constructed in one early start-up phase, the
 * constants first and gReadNames after them, in the order written. That order is part of the
 * behaviour, since moving a definition changes when its name is constructed. gNameConstants
 * repeats the order of the constants by hand, so the two lists have to be edited together.
 */
#include "core/html/css/H5NameConstants.h"

// Constructed ahead of every ordinary static object of the program, whatever the link order, so that these names
// are the first on the table's pending list and keep their fixed ids.
#define TW_NAME_CONSTANT __attribute__((init_priority(101)))

namespace tovri {

// Objects of equal priority in one file are constructed from top to bottom, so NSClick is the
// first here and each later constant follows the one above it. Inserting or removing a line in the
// middle shifts the position of every constant below it, and with it any id that depends on that
// position. Priorities up to 100 are reserved for the implementation and lower numbers run
// earlier, so 101 is the earliest a program may ask for. The names from here to "load" are event
// types, written without the "on" that handler attributes carry.
TW_NAME_CONSTANT const NameString NSClick("click");
TW_NAME_CONSTANT const NameString NSKeyDown("keydown");
TW_NAME_CONSTANT const NameString NSKeyUp("keyup");
TW_NAME_CONSTANT const NameString NSDrag("drag");
TW_NAME_CONSTANT const NameString NSFocus("focus");
TW_NAME_CONSTANT const NameString NSBlur("blur");
TW_NAME_CONSTANT const NameString NSMouseDown("mousedown");
TW_NAME_CONSTANT const NameString NSLoad("load");
// The same text as NSNoclip further down; the two identifiers differ only in the case of one
// letter. They are separate objects, and each has its own entry in gNameConstants (indices 8 and
// 45), so the table's entries are not unique by text.
TW_NAME_CONSTANT const NameString NSNoClip("noclip");
TW_NAME_CONSTANT const NameString NSOutline("outline");
TW_NAME_CONSTANT const NameString NSDisplay("display");
TW_NAME_CONSTANT const NameString NSColor("color");
// Keeps the capital T of the DOM property, unlike the lower-case CSS names around it. The text is
// passed on exactly as written here, so its case matters to whatever compares it byte by byte.
TW_NAME_CONSTANT const NameString NSCssText("cssText");
TW_NAME_CONSTANT const NameString NSTop("top");
TW_NAME_CONSTANT const NameString NSBottom("bottom");
TW_NAME_CONSTANT const NameString NSMargin("margin");
TW_NAME_CONSTANT const NameString NSAnimation("animation");
// Shares its text with NSBackgroundImageBaseurl near the end of the list. This one is entry 17 of
// gNameConstants and the other is entry 159; a search of the table by text from the front meets
// this one first.
TW_NAME_CONSTANT const NameString NSBackgroundImageBaseURL("background-image-baseurl");
TW_NAME_CONSTANT const NameString NSBorderImageModel("border-image-model");
// Standard CSS has only border-spacing, which takes one or two lengths; the per-axis names are not
// standard, hence the prefix. The leading hyphen belongs to the text although the identifier
// cannot show it. The partner for x stands further down, as the list is not grouped by property.
TW_NAME_CONSTANT const NameString NSTovriBorderSpacingY("-tovri-border-spacing-y");
TW_NAME_CONSTANT const NameString NSFontSize("font-size");
TW_NAME_CONSTANT const NameString NSBorderSpacing("border-spacing");
TW_NAME_CONSTANT const NameString NSRight("right");
TW_NAME_CONSTANT const NameString NSBorderLeftColor("border-left-color");
TW_NAME_CONSTANT const NameString NSVisibility("visibility");
TW_NAME_CONSTANT const NameString NSHeight("height");
TW_NAME_CONSTANT const NameString NSBackgroundSize("background-size");
TW_NAME_CONSTANT const NameString NSMaxHeight("max-height");
TW_NAME_CONSTANT const NameString NSTransitionDelay("transition-delay");
TW_NAME_CONSTANT const NameString NSAnimationTimingFunction("animation-timing-function");
// CSS gives a corner one property with a horizontal and a vertical radius. The "-x" and "-y" names
// split that pair and are not standard properties, so they stand beside the unsplit name as
// independent entries; nothing here links the three.
TW_NAME_CONSTANT const NameString NSBorderBottomLeftRadiusX("border-bottom-left-radius-x");
TW_NAME_CONSTANT const NameString NSBorderBottomStyle("border-bottom-style");
TW_NAME_CONSTANT const NameString NSBackgroundRepeat("background-repeat");
TW_NAME_CONSTANT const NameString NSBorderTopRightRadius("border-top-right-radius");
TW_NAME_CONSTANT const NameString NSWhiteSpace("white-space");
TW_NAME_CONSTANT const NameString NSBorderTopWidth("border-top-width");
TW_NAME_CONSTANT const NameString NSAnimationDirection("animation-direction");
TW_NAME_CONSTANT const NameString NSFlex("flex");
// An element attribute, not a style property. The list mixes both kinds, so being listed here does
// not tell whether a name is a valid CSS declaration.
TW_NAME_CONSTANT const NameString NSClass("class");
TW_NAME_CONSTANT const NameString NSMedia("media");
TW_NAME_CONSTANT const NameString NSLoop("loop");
TW_NAME_CONSTANT const NameString NSBorderImageSource("border-image-source");
TW_NAME_CONSTANT const NameString NSTovriBorderSpacingX("-tovri-border-spacing-x");
TW_NAME_CONSTANT const NameString NSFlexBasis("flex-basis");
// The text has an underscore where the CSS names have hyphens; "over-size" would be a different
// name.
TW_NAME_CONSTANT const NameString NSOver_size("over_size");
TW_NAME_CONSTANT const NameString NSNoclip("noclip");
TW_NAME_CONSTANT const NameString NSBackgroundImage("background-image");
// A value keyword rather than a property. The visibility parser does not use this object:
// H5CssVisibility::create compares against its own literal list, so changing the text here leaves
// that parser as it is.
TW_NAME_CONSTANT const NameString NSVisible("visible");
TW_NAME_CONSTANT const NameString NSBorderBottomLeftRadiusY("border-bottom-left-radius-y");
TW_NAME_CONSTANT const NameString NSAccept("accept");
TW_NAME_CONSTANT const NameString NSCaretColor("caret-color");
TW_NAME_CONSTANT const NameString NSAlignContent("align-content");
TW_NAME_CONSTANT const NameString NSFlexGrow("flex-grow");
TW_NAME_CONSTANT const NameString NSTextAlign("text-align");
TW_NAME_CONSTANT const NameString NSPaddingLeft("padding-left");
TW_NAME_CONSTANT const NameString NSAnimationDuration("animation-duration");
TW_NAME_CONSTANT const NameString NSLetterSpacing("letter-spacing");
TW_NAME_CONSTANT const NameString NSBorderBottom("border-bottom");
// Not a standard CSS property. Its companions for the rate and the timing function are defined
// separately further down, each with its full text, since no name here is built from another.
TW_NAME_CONSTANT const NameString NSDisplayTransition("display-transition");
TW_NAME_CONSTANT const NameString NSBorderBottomRightRadiusX("border-bottom-right-radius-x");
TW_NAME_CONSTANT const NameString NSLogLevel("log-level");
TW_NAME_CONSTANT const NameString NSBorderRadius("border-radius");
TW_NAME_CONSTANT const NameString NSFontWeight("font-weight");
TW_NAME_CONSTANT const NameString NSPosition("position");
TW_NAME_CONSTANT const NameString NSWidth("width");
TW_NAME_CONSTANT const NameString NSBorderRightStyle("border-right-style");
TW_NAME_CONSTANT const NameString NSFlexDirection("flex-direction");
TW_NAME_CONSTANT const NameString NSVerticalAlign("vertical-align");
TW_NAME_CONSTANT const NameString NSBorderBottomWidth("border-bottom-width");
TW_NAME_CONSTANT const NameString NSAlign("align");
TW_NAME_CONSTANT const NameString NSPaddingRight("padding-right");
TW_NAME_CONSTANT const NameString NSOpacity("opacity");
TW_NAME_CONSTANT const NameString NSFeedback("feedback");
TW_NAME_CONSTANT const NameString NSAnimationName("animation-name");
TW_NAME_CONSTANT const NameString NSBackgroundOrigin("background-origin");
TW_NAME_CONSTANT const NameString NSDisplayTransitionRate("display-transition-rate");
TW_NAME_CONSTANT const NameString NSBorderRightColor("border-right-color");
// The standard longhand that says what a transition applies to is transition-property; this list
// has "transition-name" instead, so the two spellings must not be taken for the same name.
TW_NAME_CONSTANT const NameString NSTransitionName("transition-name");
TW_NAME_CONSTANT const NameString NSSrc("src");
TW_NAME_CONSTANT const NameString NSAlignItems("align-items");
TW_NAME_CONSTANT const NameString NSSpeed("speed");
TW_NAME_CONSTANT const NameString NSTextDecoration("text-decoration");
TW_NAME_CONSTANT const NameString NSFontFamily("font-family");
// A shorthand in CSS. The constants only supply the names: the shorthand and its longhands, such
// as background-color and background-image, are unrelated objects here, and expanding one into the
// others is not done in this file.
TW_NAME_CONSTANT const NameString NSBackground("background");
TW_NAME_CONSTANT const NameString NSPointerEvents("pointer-events");
TW_NAME_CONSTANT const NameString NSAuto("auto");
TW_NAME_CONSTANT const NameString NSBackgroundColor("background-color");
TW_NAME_CONSTANT const NameString NSPlaceholder("placeholder");
TW_NAME_CONSTANT const NameString NSDraggable("draggable");
TW_NAME_CONSTANT const NameString NSType("type");
TW_NAME_CONSTANT const NameString NSBorderImage("border-image");
TW_NAME_CONSTANT const NameString NSBorderBottomColor("border-bottom-color");
TW_NAME_CONSTANT const NameString NSModule("module");
TW_NAME_CONSTANT const NameString NSBorderBottomLeftRadius("border-bottom-left-radius");
TW_NAME_CONSTANT const NameString NSPoster("poster");
// Together with "border-radius-x" further down, a per-axis form of the border-radius shorthand;
// neither is a standard property name.
TW_NAME_CONSTANT const NameString NSBorderRadiusY("border-radius-y");
TW_NAME_CONSTANT const NameString NSAnimationDelay("animation-delay");
TW_NAME_CONSTANT const NameString NSBackgroundPosition("background-position");
TW_NAME_CONSTANT const NameString NSPaddingTop("padding-top");
TW_NAME_CONSTANT const NameString NSBorderImageSlice("border-image-slice");
TW_NAME_CONSTANT const NameString NSDirection("direction");
TW_NAME_CONSTANT const NameString NSTransformOrigin("transform-origin");
TW_NAME_CONSTANT const NameString NSBorderTopStyle("border-top-style");
TW_NAME_CONSTANT const NameString NSMarginTop("margin-top");
TW_NAME_CONSTANT const NameString NSOverflow("overflow");
TW_NAME_CONSTANT const NameString NSBorderStyle("border-style");
TW_NAME_CONSTANT const NameString NSBorderBottomRightRadius("border-bottom-right-radius");
TW_NAME_CONSTANT const NameString NSMarginRight("margin-right");
TW_NAME_CONSTANT const NameString NSBorderImageRepeat("border-image-repeat");
TW_NAME_CONSTANT const NameString NSBorderLeftStyle("border-left-style");
TW_NAME_CONSTANT const NameString NSMaxWidth("max-width");
TW_NAME_CONSTANT const NameString NSFontVariant("font-variant");
TW_NAME_CONSTANT const NameString NSLineHeight("line-height");
TW_NAME_CONSTANT const NameString NSTransition("transition");
TW_NAME_CONSTANT const NameString NSFlexWrap("flex-wrap");
TW_NAME_CONSTANT const NameString NSFont("font");
TW_NAME_CONSTANT const NameString NSBorderColor("border-color");
TW_NAME_CONSTANT const NameString NSBorderWidth("border-width");
TW_NAME_CONSTANT const NameString NSPadding("padding");
TW_NAME_CONSTANT const NameString NSLeft("left");
TW_NAME_CONSTANT const NameString NSBorderTopLeftRadius("border-top-left-radius");
TW_NAME_CONSTANT const NameString NSBorderTop("border-top");
// A colour keyword, so it is compared with values and not with property names.
TW_NAME_CONSTANT const NameString NSTransparent("transparent");
TW_NAME_CONSTANT const NameString NSBorderRight("border-right");
TW_NAME_CONSTANT const NameString NSBorderTopLeftRadiusX("border-top-left-radius-x");
TW_NAME_CONSTANT const NameString NSBorderTopColor("border-top-color");
TW_NAME_CONSTANT const NameString NSBorderLeft("border-left");
TW_NAME_CONSTANT const NameString NSBorder("border");
TW_NAME_CONSTANT const NameString NSBorderRadiusX("border-radius-x");
TW_NAME_CONSTANT const NameString NSTransitionTimingFunction("transition-timing-function");
TW_NAME_CONSTANT const NameString NSBackgroundClip("background-clip");
TW_NAME_CONSTANT const NameString NSAspectRatio("aspect-ratio");
TW_NAME_CONSTANT const NameString NSFlexShrink("flex-shrink");
TW_NAME_CONSTANT const NameString NSTransform("transform");
TW_NAME_CONSTANT const NameString NSAlignSelf("align-self");
TW_NAME_CONSTANT const NameString NSContent("content");
// The text "0", not a number; NSOne below holds "1" in the same way. An identifier cannot start
// with a digit, which is why both are named by a word.
TW_NAME_CONSTANT const NameString NSZero("0");
TW_NAME_CONSTANT const NameString NSJustifyContent("justify-content");
TW_NAME_CONSTANT const NameString NSScrollbarColor("scrollbar-color");
// The same word as the first item of the list that H5CssPosition::create searches, yet independent
// of it: this is a NameString, while H5CssPosition::Relative is the index 0.
TW_NAME_CONSTANT const NameString NSRelative("relative");
TW_NAME_CONSTANT const NameString NSZIndex("z-index");
TW_NAME_CONSTANT const NameString NSTextShadow("text-shadow");
TW_NAME_CONSTANT const NameString NSRel("rel");
TW_NAME_CONSTANT const NameString NSHref("href");
TW_NAME_CONSTANT const NameString NSAnimationFillMode("animation-fill-mode");
TW_NAME_CONSTANT const NameString NSId("id");
TW_NAME_CONSTANT const NameString NSMarginBottom("margin-bottom");
TW_NAME_CONSTANT const NameString NSBorderLeftWidth("border-left-width");
TW_NAME_CONSTANT const NameString NSMuted("muted");
TW_NAME_CONSTANT const NameString NSPaddingBottom("padding-bottom");
TW_NAME_CONSTANT const NameString NSAnimationIterationCount("animation-iteration-count");
TW_NAME_CONSTANT const NameString NSBorderTopLeftRadiusY("border-top-left-radius-y");
TW_NAME_CONSTANT const NameString NSCursor("cursor");
TW_NAME_CONSTANT const NameString NSValue("value");
TW_NAME_CONSTANT const NameString NSFontStyle("font-style");
TW_NAME_CONSTANT const NameString NSMarginLeft("margin-left");
TW_NAME_CONSTANT const NameString NSMinHeight("min-height");
TW_NAME_CONSTANT const NameString NSAutoplay("autoplay");
TW_NAME_CONSTANT const NameString NSAsync("async");
// The second object with this text, see NSBackgroundImageBaseURL. Dropping either of the two
// breaks the code that refers to it by identifier and moves the constants after it one place up.
TW_NAME_CONSTANT const NameString NSBackgroundImageBaseurl("background-image-baseurl");
TW_NAME_CONSTANT const NameString NSObjectFit("object-fit");
TW_NAME_CONSTANT const NameString NSTarget("target");
TW_NAME_CONSTANT const NameString NSOne("1");
TW_NAME_CONSTANT const NameString NSBorderRightWidth("border-right-width");
TW_NAME_CONSTANT const NameString NSBorderImagePosition("border-image-position");
TW_NAME_CONSTANT const NameString NSTransitionDuration("transition-duration");
TW_NAME_CONSTANT const NameString NSMinWidth("min-width");
TW_NAME_CONSTANT const NameString NSAnimationPlayState("animation-play-state");
TW_NAME_CONSTANT const NameString NSStyle("style");
TW_NAME_CONSTANT const NameString NSBackgroundAttachment("background-attachment");
TW_NAME_CONSTANT const NameString NSDisplayTransitionTimingFunction("display-transition-timing-function");
// A keyword shared by many properties, such as display and border-style, so the name alone does
// not say which property it was the value of.
TW_NAME_CONSTANT const NameString NSNone("none");
TW_NAME_CONSTANT const NameString NSBorderTopRightRadiusX("border-top-right-radius-x");
TW_NAME_CONSTANT const NameString NSBorderTopRightRadiusY("border-top-right-radius-y");
TW_NAME_CONSTANT const NameString NSBorderBottomRightRadiusY("border-bottom-right-radius-y");
// The DOM spelling with a capital L, as with cssText; a byte-by-byte comparison with "maxlength"
// fails.
TW_NAME_CONSTANT const NameString NSMaxLength("maxLength");
// Separate from "-webkit-line-clamp", which has no constant and is listed in gReadNames; the two
// spellings are different names.
TW_NAME_CONSTANT const NameString NSLineClamp("line-clamp");
TW_NAME_CONSTANT const NameString NSOutlineStyle("outline-style");
TW_NAME_CONSTANT const NameString NSOutlineColor("outline-color");
// Appending after this line leaves the positions of the existing constants unchanged, but the
// names in gReadNames then come one place later. A new constant needs the macro as well: without
// it the object is constructed after all prioritized ones, even after gReadNames, although it is
// written above it. It also needs an extern declaration visible here before other files can use
// it, because a const object at namespace scope is otherwise local to its file.
TW_NAME_CONSTANT const NameString NSOutlineWidth("outline-width");

// Lists the constants in the order of their definitions, so entry i points to the i-th one
// constructed: entry 0 is NSClick, entry 8 is NSNoClip and the last is NSOutlineWidth. The table
// needs no priority of its own, since it holds only addresses, which are fixed before any
// constructor runs; the objects behind them may be read only after their construction.
// kNameConstantCount has to match the list: a smaller value does not compile, while a larger one
// compiles and leaves null pointers at the end.
const NameString* const gNameConstants[kNameConstantCount] = {
    &NSClick,
    &NSKeyDown,
    &NSKeyUp,
    &NSDrag,
    &NSFocus,
    &NSBlur,
    &NSMouseDown,
    &NSLoad,
    &NSNoClip,
    &NSOutline,
    &NSDisplay,
    &NSColor,
    &NSCssText,
    &NSTop,
    &NSBottom,
    &NSMargin,
    &NSAnimation,
    &NSBackgroundImageBaseURL,
    &NSBorderImageModel,
    &NSTovriBorderSpacingY,
    &NSFontSize,
    &NSBorderSpacing,
    &NSRight,
    &NSBorderLeftColor,
    &NSVisibility,
    &NSHeight,
    &NSBackgroundSize,
    &NSMaxHeight,
    &NSTransitionDelay,
    &NSAnimationTimingFunction,
    &NSBorderBottomLeftRadiusX,
    &NSBorderBottomStyle,
    &NSBackgroundRepeat,
    &NSBorderTopRightRadius,
    &NSWhiteSpace,
    &NSBorderTopWidth,
    &NSAnimationDirection,
    &NSFlex,
    &NSClass,
    &NSMedia,
    &NSLoop,
    &NSBorderImageSource,
    &NSTovriBorderSpacingX,
    &NSFlexBasis,
    &NSOver_size,
    &NSNoclip,
    &NSBackgroundImage,
    &NSVisible,
    &NSBorderBottomLeftRadiusY,
    &NSAccept,
    &NSCaretColor,
    &NSAlignContent,
    &NSFlexGrow,
    &NSTextAlign,
    &NSPaddingLeft,
    &NSAnimationDuration,
    &NSLetterSpacing,
    &NSBorderBottom,
    &NSDisplayTransition,
    &NSBorderBottomRightRadiusX,
    &NSLogLevel,
    &NSBorderRadius,
    &NSFontWeight,
    &NSPosition,
    &NSWidth,
    &NSBorderRightStyle,
    &NSFlexDirection,
    &NSVerticalAlign,
    &NSBorderBottomWidth,
    &NSAlign,
    &NSPaddingRight,
    &NSOpacity,
    &NSFeedback,
    &NSAnimationName,
    &NSBackgroundOrigin,
    &NSDisplayTransitionRate,
    &NSBorderRightColor,
    &NSTransitionName,
    &NSSrc,
    &NSAlignItems,
    &NSSpeed,
    &NSTextDecoration,
    &NSFontFamily,
    &NSBackground,
    &NSPointerEvents,
    &NSAuto,
    &NSBackgroundColor,
    &NSPlaceholder,
    &NSDraggable,
    &NSType,
    &NSBorderImage,
    &NSBorderBottomColor,
    &NSModule,
    &NSBorderBottomLeftRadius,
    &NSPoster,
    &NSBorderRadiusY,
    &NSAnimationDelay,
    &NSBackgroundPosition,
    &NSPaddingTop,
    &NSBorderImageSlice,
    &NSDirection,
    &NSTransformOrigin,
    &NSBorderTopStyle,
    &NSMarginTop,
    &NSOverflow,
    &NSBorderStyle,
    &NSBorderBottomRightRadius,
    &NSMarginRight,
    &NSBorderImageRepeat,
    &NSBorderLeftStyle,
    &NSMaxWidth,
    &NSFontVariant,
    &NSLineHeight,
    &NSTransition,
    &NSFlexWrap,
    &NSFont,
    &NSBorderColor,
    &NSBorderWidth,
    &NSPadding,
    &NSLeft,
    &NSBorderTopLeftRadius,
    &NSBorderTop,
    &NSTransparent,
    &NSBorderRight,
    &NSBorderTopLeftRadiusX,
    &NSBorderTopColor,
    &NSBorderLeft,
    &NSBorder,
    &NSBorderRadiusX,
    &NSTransitionTimingFunction,
    &NSBackgroundClip,
    &NSAspectRatio,
    &NSFlexShrink,
    &NSTransform,
    &NSAlignSelf,
    &NSContent,
    &NSZero,
    &NSJustifyContent,
    &NSScrollbarColor,
    &NSRelative,
    &NSZIndex,
    &NSTextShadow,
    &NSRel,
    &NSHref,
    &NSAnimationFillMode,
    &NSId,
    &NSMarginBottom,
    &NSBorderLeftWidth,
    &NSMuted,
    &NSPaddingBottom,
    &NSAnimationIterationCount,
    &NSBorderTopLeftRadiusY,
    &NSCursor,
    &NSValue,
    &NSFontStyle,
    &NSMarginLeft,
    &NSMinHeight,
    &NSAutoplay,
    &NSAsync,
    &NSBackgroundImageBaseurl,
    &NSObjectFit,
    &NSTarget,
    &NSOne,
    &NSBorderRightWidth,
    &NSBorderImagePosition,
    &NSTransitionDuration,
    &NSMinWidth,
    &NSAnimationPlayState,
    &NSStyle,
    &NSBackgroundAttachment,
    &NSDisplayTransitionTimingFunction,
    &NSNone,
    &NSBorderTopRightRadiusX,
    &NSBorderTopRightRadiusY,
    &NSBorderBottomRightRadiusY,
    &NSMaxLength,
    &NSLineClamp,
    &NSOutlineStyle,
    &NSOutlineColor,
    &NSOutlineWidth,
};

// Property names the engine reads by their text rather than through a constant above (the scroll bar's parts
// among them): interned at start-up with the constants, so that a page which fills the name table cannot keep a
// later declaration of one of them from being stored.
namespace {
// Constructed in index order after all the constants above, having the same priority and a later
// place in the file. The elements have no identifiers of their own and the array is local to this
// file, so other code reaches them through the two functions below. Spellings that differ in any
// byte are separate entries: "overflow-style" and "-ms-overflow-style", or the
// "scrollbar-horizontal-thumb-image" and "scroll-horizontal-thumb-image" families. An entry here
// does not appear in gNameConstants. Each string is converted to a NameString implicitly, so that
// constructor cannot be made explicit without changing this list.
TW_NAME_CONSTANT const NameString gReadNames[] = {
    "text-transform",
    "-tovri-render-layer",
    "-webkit-line-clamp",
    "overflow-style",
    "-ms-overflow-style",
    "word-break",
    "text-display-onblur",
    "tovri-text-display-onblur",
    "gap",
    "row-gap",
    "column-gap",
    "fast-top",
    "scrollbar-width",
    "scrollbar-radius",
    "scrollbar-corner-color",
    "scrollbar-vertical-button-border-spacing",
    "scrollbar-vertical-button-track-spacing",
    "scrollbar-horizontal-button-border-spacing",
    "scrollbar-horizontal-button-track-spacing",
    "scrollbar-vertical-track-color",
    "scrollbar-vertical-track-width",
    "scrollbar-vertical-track-height",
    "scrollbar-vertical-track-radius",
    "scrollbar-vertical-thumb-color",
    "scrollbar-vertical-thumb-width",
    "scrollbar-vertical-thumb-height",
    "scrollbar-vertical-thumb-radius",
    "scrollbar-horizontal-track-color",
    "scrollbar-horizontal-track-width",
    "scrollbar-horizontal-track-height",
    "scrollbar-horizontal-track-radius",
    "scrollbar-horizontal-thumb-color",
    "scrollbar-horizontal-thumb-width",
    "scrollbar-horizontal-thumb-height",
    "scrollbar-horizontal-thumb-radius",
    "scrollbar-vertical-increment-color",
    "scrollbar-vertical-increment-width",
    "scrollbar-vertical-increment-height",
    "scrollbar-vertical-increment-radius",
    "scrollbar-vertical-decrement-color",
    "scrollbar-vertical-decrement-width",
    "scrollbar-vertical-decrement-height",
    "scrollbar-vertical-decrement-radius",
    "scrollbar-horizontal-increment-color",
    "scrollbar-horizontal-increment-width",
    "scrollbar-horizontal-increment-height",
    "scrollbar-horizontal-increment-radius",
    "scrollbar-horizontal-decrement-color",
    "scrollbar-horizontal-decrement-width",
    "scrollbar-horizontal-decrement-height",
    "scrollbar-horizontal-decrement-radius",
    "scrollbar-vertical-track-image",
    "scrollbar-vertical-track-image-slice",
    "scrollbar-vertical-track-image-size",
    "scrollbar-vertical-track-image-model",
    "scrollbar-vertical-track-image-repeat",
    "scrollbar-vertical-thumb-image",
    "scrollbar-vertical-thumb-image-slice",
    "scrollbar-vertical-thumb-image-size",
    "scrollbar-vertical-thumb-image-model",
    "scrollbar-vertical-thumb-image-repeat",
    "scrollbar-horizontal-track-image",
    "scrollbar-horizontal-track-image-slice",
    "scrollbar-horizontal-track-image-size",
    "scrollbar-horizontal-track-image-model",
    "scrollbar-horizontal-track-image-repeat",
    "scrollbar-horizontal-thumb-image",
    "scrollbar-horizontal-thumb-image-slice",
    "scrollbar-horizontal-thumb-image-size",
    "scrollbar-horizontal-thumb-image-model",
    "scrollbar-horizontal-thumb-image-repeat",
    "scrollbar-vertical-increment-image",
    "scrollbar-vertical-increment-image-slice",
    "scrollbar-vertical-increment-image-size",
    "scrollbar-vertical-increment-image-model",
    "scrollbar-vertical-increment-image-repeat",
    "scrollbar-vertical-decrement-image",
    "scrollbar-vertical-decrement-image-slice",
    "scrollbar-vertical-decrement-image-size",
    "scrollbar-vertical-decrement-image-model",
    "scrollbar-vertical-decrement-image-repeat",
    "scrollbar-horizontal-increment-image",
    "scrollbar-horizontal-increment-image-slice",
    "scrollbar-horizontal-increment-image-size",
    "scrollbar-horizontal-increment-image-model",
    "scrollbar-horizontal-increment-image-repeat",
    "scrollbar-horizontal-decrement-image",
    "scrollbar-horizontal-decrement-image-slice",
    "scrollbar-horizontal-decrement-image-size",
    "scrollbar-horizontal-decrement-image-model",
    "scrollbar-horizontal-decrement-image-repeat",
    "scroll-horizontal-thumb-image",
    "scroll-horizontal-thumb-image-slice",
    "scroll-horizontal-thumb-image-size",
    "scroll-horizontal-thumb-image-model",
    "scroll-horizontal-thumb-image-repeat",
    "scroll-horizontal-increment-image",
    "scroll-horizontal-increment-image-slice",
    "scroll-horizontal-increment-image-size",
    "scroll-horizontal-increment-image-model",
    "scroll-horizontal-increment-image-repeat",
    "scroll-horizontal-decrement-image",
    "scroll-horizontal-decrement-image-slice",
    "scroll-horizontal-decrement-image-size",
    "scroll-horizontal-decrement-image-model",
    "scroll-horizontal-decrement-image-repeat",
};
} // namespace

// Start of a half-open range that ends at readNamesEnd. The pointer itself is valid at any time,
// but the elements exist as names only once this file's prioritized start-up has run, so ordinary
// static objects may walk the range, while code that runs at the same early priority in another
// file cannot count on it.
const NameString* readNamesBegin() {
    return gReadNames;
}

// Points one past the last element, so it may be compared with but not dereferenced. The element
// count is derived from the array's size: adding a string to gReadNames extends the range with no
// other edit, unlike gNameConstants, whose count is kept by hand.
const NameString* readNamesEnd() {
    return gReadNames + sizeof(gReadNames) / sizeof(gReadNames[0]);
}

} // namespace tovri
