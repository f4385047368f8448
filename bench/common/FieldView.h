#pragma once
// One form element in a view of 800 by 600 with a root box, framed and painted into a drawing interface that
// counts its calls and the code points it measures (8 px each). For the typing benchmarks.

#include "../../tests/support/DocumentFrame.h"
#include "CountingDraw.h"
#include "common/private/UString.h"
#include "core/html/dom/H5Document.h"
#include "core/html/dom/H5ElementTag.h"
#include "core/html/window/H5Window.h"

namespace benchpaint {

// 8 px per code point, measured over the whole text as a font would (the cost grows with the text's length).
struct MeasuringDraw : CountingDraw {
    long measured = 0;
    float textWidth(const char* utf8, unsigned int*) override {
        ++measured;
        return 8.0f * float(bxutil::Utf8ToUtf32(utf8).length());
    }
};

template <typename E> class FieldView {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    // The element gets fieldStyle inline; host may be null.
    FieldView(const char* fieldStyle, tovri::IHostWindow* host) {
        using namespace tovri;
        static int sId = 8600;
        window = new H5Window(++sId);
        window->initWindow(kWidth, kHeight, &draw, host);
        doc = new H5Document(window.get());
        doc->setSize(kWidth, kHeight);
        root = new H5ElementTag(doc.get(), "div");
        root->getInlineStyle().parse("width:800px;height:600px;visibility:visible", nullptr);
        root->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        doc->setRoot(root.get());
        field = new E(doc.get());
        field->getInlineStyle().parse(fieldStyle, nullptr);
        field->setDirty(element_dirty_layout_styles | element_dirty_render_styles);
        root->appendChild(field.get());
        frame();
    }
    ~FieldView() {
        field = nullptr;
        root = nullptr;
        doc = nullptr;
        window = nullptr;
    }
    FieldView(const FieldView&) = delete;
    FieldView& operator=(const FieldView&) = delete;

    void frame() { docframe::runFrame(root.get(), kWidth, kHeight); }
    void paint() {
        tovri::H5Element::ElementPaintArg arg;
        arg.area = tovri::position{0.0f, 0.0f, float(kWidth), float(kHeight)};
        arg.inheritedVisibility = root->getVisibility(false);
        root->paint(&arg);
    }

    MeasuringDraw draw;
    tovri::ObjectPtr<tovri::H5Window> window;
    tovri::ObjectPtr<tovri::H5Document> doc;
    tovri::ObjectPtr<tovri::H5ElementTag> root;
    tovri::ObjectPtr<E> field;
};

} // namespace benchpaint
