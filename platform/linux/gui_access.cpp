// The GUI layer's ways out to other programs on Qt: what screen readers
// read of the controls (Qt's accessibility, which the desktop's AT-SPI
// reaches), and the clipboard.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"

namespace guiqt {

namespace {

// A canvas as a screen reader meets it: a named one is a button, one with
// a value a slider from 0 to 100 whose value reads "N%". Both are read
// from the core's record at each question, so nothing here goes stale.
class CanvasAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CanvasAccessible(Canvas* canvas)
        : QAccessibleWidget(canvas), number_(canvas->number_) {}

    QAccessible::Role role() const override {
        const Control* c = Find(number_);
        if (c && c->accessiblePercent >= 0)
            return QAccessible::Slider;
        if (c && !c->accessibleName.empty())
            return QAccessible::Button;
        return QAccessible::Graphic;
    }
    QString text(QAccessible::Text t) const override {
        const Control* c = Find(number_);
        if (t == QAccessible::Value && c && c->accessiblePercent >= 0)
            return QString::number(c->accessiblePercent) + "%";
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        const Control* c = Find(number_);
        if (t == QAccessible::ValueInterface && c && c->accessiblePercent >= 0)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QVariant currentValue() const override {
        const Control* c = Find(number_);
        return c ? c->accessiblePercent : 0;
    }
    // The value is the program's to set: a screen reader only reads it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    int number_;
};

QAccessibleInterface* CanvasAccessibleFactory(const QString&, QObject* object) {
    if (auto* canvas = dynamic_cast<Canvas*>(object))
        return new CanvasAccessible(canvas);
    return nullptr;
}

}  // namespace

void InstallCanvasAccessibility() {
    // Qt forgets its factories with the application; it takes each once.
    QAccessible::installFactory(CanvasAccessibleFactory);
}

}  // namespace guiqt

using namespace guiqt;

void guicore::AccessibleChanged(Control& c, bool valueChanged) {
    QWidget* w = WidgetOf(c);
    if (!w)
        return;
    if (!valueChanged) {
        w->setAccessibleName(Q(c.accessibleName));
        return;
    }
    QAccessibleValueChangeEvent event(w, c.accessiblePercent);
    QAccessible::updateAccessibility(&event);
}

void GuiSetClipboardText(const std::string& text) {
    if (Gui.app)
        QGuiApplication::clipboard()->setText(Q(text));
}
