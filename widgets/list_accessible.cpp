#include "widgets/list_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QtGlobal>

namespace klas {

namespace {

// One line of a list box: the model's row it was made for, while that row lives.
class LineAccessible : public QAccessibleInterface {
public:
    LineAccessible(QListWidget* list, const QModelIndex& index) : m_list(list), m_index(index) {}

    bool isValid() const override { return m_list != nullptr && m_index.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_list != nullptr ? m_list->window()->windowHandle() : nullptr;
    }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text which) const override {
        if (!isValid() || which != QAccessible::Name) return QString();
        return m_index.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect shown = m_list->visualRect(m_index).intersected(m_list->viewport()->rect());
        if (shown.isEmpty()) return QRect();
        return QRect(m_list->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected =
            m_list->selectionModel() != nullptr && m_list->selectionModel()->isSelected(m_index);
        // Focused only while the list is: a line stays current while the focus is elsewhere.
        state.focused = m_list->hasFocus() && m_list->currentIndex() == m_index;
        state.invisible = !m_list->isVisible() || rect().isEmpty();
        state.offscreen = state.invisible;
        return state;
    }

    int row() const { return m_index.row(); }
    const QListWidget* list() const { return m_list.data(); }

private:
    QPointer<QListWidget> m_list;
    QPersistentModelIndex m_index;
};

class ListAccessible : public QAccessibleWidget
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    ,
                       public QAccessibleSelectionInterface
#endif
{
public:
    explicit ListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}

    ~ListAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_lines)) {
            if (QAccessible::accessibleInterface(id) != nullptr) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        if (type == QAccessible::SelectionInterface) {
            return static_cast<QAccessibleSelectionInterface*>(this);
        }
#endif
        return QAccessibleWidget::interface_cast(type);
    }

    // The lines, in order: the list's scroll bars and viewport are no lines.
    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= list()->count()) return nullptr;
        if (const auto found = m_lines.constFind(index); found != m_lines.cend()) {
            auto* line = static_cast<LineAccessible*>(QAccessible::accessibleInterface(*found));
            if (line != nullptr && line->isValid() && line->row() == index) return line;
            // A line put anew in that place: the old one goes when its row has gone.
            if (line != nullptr && !line->isValid()) QAccessible::deleteAccessibleInterface(*found);
        }
        auto* line = new LineAccessible(list(), list()->model()->index(index, 0));
        m_lines.insert(index, QAccessible::registerAccessibleInterface(line));
        return line;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* line = dynamic_cast<const LineAccessible*>(child);
        if (line == nullptr || !line->isValid() || line->list() != list()) return -1;
        return line->row();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!list()->hasFocus() || !list()->currentIndex().isValid()) return nullptr;
        return child(list()->currentIndex().row());
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    int selectedItemCount() const override {
        return static_cast<int>(list()->selectionModel()->selectedRows().size());
    }
    QList<QAccessibleInterface*> selectedItems() const override {
        QList<QAccessibleInterface*> lines;
        for (const QModelIndex& index : list()->selectionModel()->selectedRows()) {
            lines.append(child(index.row()));
        }
        return lines;
    }
    bool isSelected(QAccessibleInterface* childItem) const override {
        const int row = indexOfChild(childItem);
        return row >= 0 && list()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool select(QAccessibleInterface* childItem) override {
        const int row = indexOfChild(childItem);
        if (row < 0) return false;
        list()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        return true;
    }
    bool unselect(QAccessibleInterface* childItem) override {
        const int row = indexOfChild(childItem);
        if (row < 0) return false;
        list()->selectionModel()->select(list()->model()->index(row, 0),
                                         QItemSelectionModel::Deselect);
        return true;
    }
    bool selectAll() override { return false; }  // one line at a time
    bool clear() override {
        list()->clearSelection();
        return true;
    }
#endif

private:
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_lines;  // each row's line, made when first asked for
};

}  // namespace

QAccessibleInterface* listInterface(const QString& key, QObject* object) {
    if (key != QLatin1String("QListWidget")) return nullptr;
    auto* list = qobject_cast<QListWidget*>(object);
    return list != nullptr ? new ListAccessible(list) : nullptr;
}

}  // namespace klas
