// The drop-down lists on Qt: the compact item model, and the pop-up with
// its type-to-filter (the rules are platform/list_filter.cpp's).
#include "platform/linux/gui_filter_popup.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <map>

#include "platform/gui.h"
#include "platform/linux/gui_internal.h"
#include "platform/list_filter.h"

namespace guiqt {

namespace {

// Rows a pop-up shows at most, as the lists' own did.
constexpr int PopupRows = 20;

// A list's items, UTF-8 back to back: 50,000 names cost about their bytes
// instead of a QStandardItem each. Rows added since the last flush are
// held back from the views until then, and then announced at once.
class ItemsModel : public QAbstractListModel {
public:
    explicit ItemsModel(QObject* parent) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : announced_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Rows past announced_ may already lie in items, but the views have not been told of them,
        // so they get no data.
        if (!index.isValid() || index.row() >= announced_ ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        std::string_view text = ItemsAt(items, index.row());
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    // Only announced rows can be removed. The rest is copied into a new store, held-back rows
    // included: with 5 items of which 3 are announced, removing one leaves 4 items and 2
    // announced, and the same 2 still wait for Flush.
    bool removeRows(int row, int count, const QModelIndex& parent) override {
        if (parent.isValid() || row < 0 || count <= 0 || row + count > announced_)
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        ListItems kept;
        for (int i = 0; i < ItemsCount(items); ++i)
            if (i < row || i >= row + count)
                ItemsAdd(kept, ItemsAt(items, i));
        items = std::move(kept);
        announced_ -= count;
        endRemoveRows();
        Changed();
        return true;
    }

    // Neither the filter nor the measured width hears of the new item here; Flush sees to both
    // through Changed.
    void Add(std::string_view text) { ItemsAdd(items, text); }
    void Flush() {
        const int count = ItemsCount(items);
        if (count == announced_)
            return;
        // The range is inclusive: with 3 rows announced and 5 items held, rows 3 to 4 are
        // inserted. announced_ has to grow between begin and end, since rowCount answers from it.
        beginInsertRows(QModelIndex(), announced_, count - 1);
        announced_ = count;
        endInsertRows();
        Changed();
    }
    void Clear() {
        beginResetModel();
        ItemsClear(items);
        announced_ = 0;
        endResetModel();
        Changed();
    }

    ListItems items;
    ListFilter filter;
    int widest = -1;  // the widest item's width in the list's font, -1: not measured

private:
    // Whatever was worked out from the old items is dropped: what the filter remembers of them,
    // and the width, which Popup::Widest then measures again at the next placing.
    void Changed() {
        FilterForgetItems(filter);
        widest = -1;
    }
    int announced_ = 0;
};

// What the pop-up's view shows: the rows of the filter over the items.
class RowsModel : public QAbstractListModel {
public:
    RowsModel(QObject* parent, ItemsModel* items) : QAbstractListModel(parent), items_(items) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : FilterRowCount(items_->filter, items_->items);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        // A row number here counts the filter's rows, not the items; FilterItemOfRow leads from
        // one to the other.
        std::string_view text =
            ItemsAt(items_->items, FilterItemOfRow(items_->filter, items_->items, index.row()));
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    // The model keeps no rows of its own, so an empty reset is enough to make the view ask for
    // everything again.
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    ItemsModel* items_;
};

class FilterCombo;

// The pop-up: the filter line (while a filter is typed) over the rows.
class Popup : public QFrame {
public:
    Popup(FilterCombo* combo, ItemsModel* items);

    void Open();
    // Shows the filter's state: the line, the rows, the highlighted row.
    void Show(bool rowsChanged);
    void Choose(int row);

    QLabel* line;
    QListView* view;
    RowsModel* rows;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Place();
    int Widest();

    FilterCombo* combo_;
    ItemsModel* items_;
    // Set at opening from the whole list, not from the filtered rows, so the pop-up keeps its
    // height in rows while typing narrows the list.
    int visibleRows_ = 1;
};

class FilterCombo : public QComboBox {
public:
    FilterCombo(QWidget* parent, int number) : QComboBox(parent), number(number) {
        // The model comes first because the pop-up's constructor already hands it to its
        // RowsModel. Both are children of the combo box and go with it.
        items = new ItemsModel(this);
        setModel(items);
        popup = new Popup(this, items);
    }
    // Takes the place of QComboBox's own list. count() sees announced rows only, so a list whose
    // rows are all still held back opens nothing.
    void showPopup() override {
        if (count() > 0 && !popup->isVisible())
            popup->Open();
    }
    void hidePopup() override { popup->hide(); }

    int number;
    ItemsModel* items;
    Popup* popup;
};

// Null for a null box and for a combo box of another class; the functions below then leave it
// alone.
FilterCombo* AsFilterCombo(QComboBox* box) {
    return dynamic_cast<FilterCombo*>(box);
}

// Goes through ComboOf, so rows still held back are announced before the caller looks at the list.
FilterCombo* ComboNumbered(int control) {
    return AsFilterCombo(ComboOf(control));
}

Popup::Popup(FilterCombo* combo, ItemsModel* items)
    : QFrame(combo, Qt::Popup | Qt::FramelessWindowHint), combo_(combo), items_(items) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    line = new QLabel(this);
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(3, 1, 3, 1);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::AlternateBase);
    line->hide();
    view = new QListView(this);
    rows = new RowsModel(this, items);
    view->setModel(rows);
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setTextElideMode(Qt::ElideRight);
    // Without tracking, the view would report entered only while a mouse button is down, and the
    // highlight would not follow the pointer.
    view->setMouseTracking(true);
    view->setFont(combo->font());
    line->setFont(combo->font());
    layout->addWidget(line);
    layout->addWidget(view);
    // Both need the filter: keys go to the view, which has the focus, while mouse events go to its
    // viewport.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    setFocusProxy(view);
    QObject::connect(view, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        // The pointer moves the same highlight as the arrow keys. The rows stay as they are, hence
        // Show(false) and no reset.
        if (items_->filter.highlighted != index.row()) {
            items_->filter.highlighted = index.row();
            Show(false);
        }
    });
}

// The order matters: the filter is set up before the rows are read, the place is found before the
// window appears, and Show comes last because the line's isVisible() means nothing until the
// pop-up itself is shown. A list of 3 items gets 3 visible rows, one of 500 gets PopupRows, 20.
void Popup::Open() {
    FilterOpen(items_->filter, items_->items, combo_->currentIndex());
    visibleRows_ = std::clamp(ItemsCount(items_->items), 1, PopupRows);
    rows->Reset();
    Place();
    show();
    view->setFocus(Qt::PopupFocusReason);
    Show(false);
}

// As wide as the widest item in the list's font: the candidates that the
// widths of their characters name are measured as laid out, once a fill.
int Popup::Widest() {
    // Kept from an earlier opening; ItemsModel sets it back to -1 when its rows change.
    if (items_->widest >= 0)
        return items_->widest;
    const QFontMetrics metrics(view->font());
    // Each character is measured once and then looked up, however many names contain it.
    std::map<uint32_t, int> advances;
    auto advance = [&](uint32_t c) {
        auto [at, added] = advances.try_emplace(c, 0);
        if (added) {
            char32_t code = c;
            at->second = metrics.horizontalAdvance(QString::fromUcs4(&code, 1));
        }
        return at->second;
    };
    int widest = 0;
    // Adding up single characters can miss what layout does to a whole text, such as kerning, so
    // the candidates are measured again as complete strings.
    for (int index : WidestItemCandidates(items_->items, advance)) {
        std::string_view text = ItemsAt(items_->items, index);
        widest = std::max(widest, metrics.horizontalAdvance(
                                      QString::fromUtf8(text.data(), qsizetype(text.size()))));
    }
    items_->widest = widest;
    return widest;
}

// Works out the wanted size and leaves the final rectangle to PlaceListPopup, which gets the combo
// box and the screen's free area in global coordinates. With rows of 14 pixels, 20 visible rows,
// no filter line and a frame of 4, the wanted height is 284.
void Popup::Place() {
    // When the filter leaves no row, the size hint is -1 and the font's height stands in.
    const int rowHeight = std::max(view->sizeHintForRow(0), QFontMetrics(view->font()).height());
    // On each side the frame's line of 1 and the layout's margin of 1, so 4 in all.
    const int frame = 2 * (lineWidth() + 1);
    const int lineHeight = line->isVisible() ? line->sizeHint().height() : 0;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    // The item's own margins in the view, on both sides.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    const QPoint at = combo_->mapToGlobal(QPoint(0, 0));
    QScreen* screen = combo_->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    ScreenBox p = PlaceListPopup({at.x(), at.y(), combo_->width(), combo_->height()},
                                 Widest() + margins + scrollBar + frame,
                                 visibleRows_ * rowHeight + lineHeight + frame,
                                 {work.x(), work.y(), work.width(), work.height()});
    setGeometry(p.x, p.y, p.w, p.h);
}

void Popup::Show(bool rowsChanged) {
    const ListFilter& f = items_->filter;
    const bool active = FilterActive(f);
    // The reset comes before the highlight below, since resetting the model makes the view lose
    // its current row and selection.
    if (rowsChanged)
        rows->Reset();
    line->setText(QString::fromStdString(FilterLine(f)));
    // The pop-up is placed again only when the line comes or goes. The line is switched first,
    // because Place adds its height only while it is visible.
    if (line->isVisible() != active) {
        line->setVisible(active);
        Place();
    }
    if (f.highlighted >= 0) {
        QModelIndex index = rows->index(f.highlighted, 0);
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view->scrollTo(index);
    } else {
        view->selectionModel()->clear();
    }
}

void Popup::Choose(int row) {
    // The item is looked up before hide(), whose hideEvent clears the filter: after that the same
    // row number could name another item. A row without an item just closes the pop-up.
    const int index = FilterItemOfRow(items_->filter, items_->items, row);
    hide();
    if (index < 0)
        return;
    // As a click on the item in the list's own pop-up: selected, and the
    // selection's event follows even when it was selected already.
    combo_->setCurrentIndex(index);
    PushControl(combo_->number, GuiEventType::SelectionChanged);
}

// Text is also the answer for a key not listed here, so the caller has to look at known before it
// trusts the result.
FilterKey KeyOf(const QKeyEvent* k, bool* known) {
    *known = true;
    switch (k->key()) {
        case Qt::Key_Backspace:
            return FilterKey::Backspace;
        case Qt::Key_Escape:
            return FilterKey::Escape;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return FilterKey::Return;
        case Qt::Key_Up:
            return FilterKey::Up;
        case Qt::Key_Down:
            return FilterKey::Down;
        case Qt::Key_PageUp:
            return FilterKey::PageUp;
        case Qt::Key_PageDown:
            return FilterKey::PageDown;
        case Qt::Key_Home:
            return FilterKey::Home;
        case Qt::Key_End:
            return FilterKey::End;
        default:
            *known = false;
            return FilterKey::Text;
    }
}

// Every key press ends here, even one that does nothing, so the view's own navigation and search
// by letter never run beside the filter's.
bool Popup::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        bool known = false;
        FilterKey key = KeyOf(k, &known);
        std::string text;
        if (!known) {
            // Typed text only: letters, digits, blanks and punctuation.
            const QString typed = k->text();
            const bool command = k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
            if (command || typed.isEmpty() || !typed.at(0).isPrint())
                return true;
            text = typed.toStdString();
        }
        // How many rows a page key moves by: a viewport of 280 pixels with rows of 14 gives 20.
        // The inner limit keeps the division from a height of 0 or -1, the outer one makes a page
        // at least one row.
        const int page =
            std::max(view->viewport()->height() / std::max(view->sizeHintForRow(0), 1), 1);
        switch (FilterPressKey(items_->filter, key, text, page, items_->items)) {
            case FilterOutcome::Changed:
                // Typing, Backspace and Escape can change which rows there are; the other keys
                // only move the highlight, and the rows need no reset.
                Show(key == FilterKey::Text || key == FilterKey::Backspace ||
                     key == FilterKey::Escape);
                break;
            case FilterOutcome::Close:
                hide();
                break;
            case FilterOutcome::Choose:
                Choose(items_->filter.highlighted);
                break;
            case FilterOutcome::Nothing:
                break;
        }
        return true;
    }
    // A release on blank space or of another button is swallowed as well, and the pop-up stays
    // open.
    if (o == view->viewport() && e->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(e);
        const QModelIndex index = view->indexAt(m->position().toPoint());
        if (m->button() == Qt::LeftButton && index.isValid())
            Choose(index.row());
        return true;
    }
    return false;
}

// Runs for each way of closing, be it a key, a choice, a click outside or FilterComboClear, so the
// clean-up is kept here and not with the callers.
void Popup::hideEvent(QHideEvent* e) {
    // Closing clears the filter; the list's selection stays as it was.
    FilterClear(items_->filter, items_->items);
    // Hidden by itself too; otherwise the line would come back with the pop-up at the next
    // opening.
    line->hide();
    QFrame::hideEvent(e);
    // Its window goes too, as the list's own pop-up's does: the desktop
    // sees no pop-up left behind, mapped or not.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so the hiding is over by now, and the pop-up may have been opened again in
            // between: then its window must stay.
            if (!isVisible() && windowHandle())
                windowHandle()->destroy();
        },
        Qt::QueuedConnection);
}

}  // namespace

// The parent owns the new box, as usual for Qt widgets.
QComboBox* NewFilterCombo(QWidget* parent, int control) {
    return new FilterCombo(parent, control);
}

// The text is stored but not yet seen by the box or its views; FilterComboFlush announces it.
void FilterComboAdd(QComboBox* box, std::string_view text) {
    if (FilterCombo* c = AsFilterCombo(box))
        c->items->Add(text);
}

// ComboOf calls this at each look-up, so a long run of additions reaches the views as one
// insertion.
void FilterComboFlush(QComboBox* box) {
    if (FilterCombo* c = AsFilterCombo(box))
        c->items->Flush();
}

void FilterComboClear(QComboBox* box) {
    if (FilterCombo* c = AsFilterCombo(box)) {
        // Closed first, so that hideEvent clears the filter while the items it refers to are still
        // there.
        c->popup->hide();
        c->items->Clear();
    }
}

// Opens the list named by Core.findList on Ctrl+F or F3 and tells whether the key was used up. The
// modifiers must match exactly, so Ctrl+Shift+F passes on, as does a key meant for another window
// or pressed while a pop-up is open.
bool TakeFindKey(QObject* target, int key, Qt::KeyboardModifiers modifiers) {
    const bool find = (key == Qt::Key_F && modifiers == Qt::ControlModifier) ||
                      (key == Qt::Key_F3 && modifiers == Qt::NoModifier);
    auto* w = qobject_cast<QWidget*>(target);
    if (!find || !w || !Gui.window || w->window() != Gui.window.get() ||
        !Gui.window->isActiveWindow() || FilterPopupOpen())
        return false;
    FilterCombo* combo = ComboNumbered(Core.findList);
    if (!combo || !combo->isEnabled())
        return false;
    combo->showPopup();
    return true;
}

// Gives the view and not the pop-up, since the view carries the event filter that handles the
// keys. Null when no pop-up is open.
QWidget* FilterPopupKeyTarget() {
    for (auto& [n, c] : Core.controls) {
        if (c.kind != GuiControlKind::ComboBox)
            continue;
        FilterCombo* combo = AsFilterCombo(static_cast<QComboBox*>(WidgetOf(c)));
        if (combo && combo->popup->isVisible())
            return combo->popup->view;
    }
    return nullptr;
}

}  // namespace guiqt

using namespace guiqt;

/* The pop-ups, as the layer and its tests read them (gui_core.h) */

bool guicore::FilterPopupOpen(int control) {
    // A control of 0 matches every combo box. The widgets are reached directly and not through
    // ComboOf, so merely asking announces no rows.
    for (auto& [n, c] : Core.controls) {
        if (c.kind != GuiControlKind::ComboBox || (control && n != control))
            continue;
        FilterCombo* combo = AsFilterCombo(static_cast<QComboBox*>(WidgetOf(c)));
        if (combo && combo->popup->isVisible())
            return true;
    }
    return false;
}

// Empty both when the pop-up is closed and when it is open without a filter.
std::string guicore::FilterPopupLine(int control) {
    FilterCombo* c = ComboNumbered(control);
    return c && c->popup->isVisible() && c->popup->line->isVisible()
               ? c->popup->line->text().toStdString()
               : std::string();
}

std::vector<std::string> guicore::FilterPopupRows(int control) {
    std::vector<std::string> out;
    FilterCombo* c = ComboNumbered(control);
    if (!c || !c->popup->isVisible())
        return out;
    // Read through the model, so the texts come as the view shows them: filtered, and in its
    // order.
    for (int row = 0; row < c->popup->rows->rowCount(QModelIndex()); ++row)
        out.push_back(c->popup->rows->index(row).data().toString().toStdString());
    return out;
}

// A row of the filtered view, not an item's index; -1 also stands for a closed pop-up.
int guicore::FilterPopupHighlighted(int control) {
    FilterCombo* c = ComboNumbered(control);
    return c && c->popup->isVisible() ? c->items->filter.highlighted : -1;
}

// In global screen coordinates, the pop-up being a window of its own. On false the four results
// are left untouched.
bool guicore::FilterPopupGeometry(int control, int* x, int* y, int* w, int* h) {
    FilterCombo* c = ComboNumbered(control);
    if (!c || !c->popup->isVisible())
        return false;
    const QRect r = c->popup->geometry();
    *x = r.x();
    *y = r.y();
    *w = r.width();
    *h = r.height();
    return true;
}

// Sends real mouse events to the viewport, so the click takes the user's path: the move highlights
// the row through the entered signal, and the release reaches eventFilter, which calls Choose.
void guicore::FilterPopupClickRow(int control, int row) {
    FilterCombo* c = ComboNumbered(control);
    if (!c || !c->popup->isVisible())
        return;
    QListView* view = c->popup->view;
    const QModelIndex index = c->popup->rows->index(row);
    // Scrolled to first, because visualRect is relative to the viewport: the middle of a row out
    // of sight would lie outside it.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &release);
}
