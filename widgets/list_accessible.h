#pragma once

#include <QAccessibleInterface>
#include <QObject>
#include <QString>

namespace klas {

// A list box as a list of its lines to screen readers: role list, a child of role list item
// for each line (its text, selected, focused while the list has the focus, its place on
// screen), and the selection of lines, but no table. The toolkit's own accessible of it is a
// table, whose lines Orca's flat review looks for by cell coordinates that a list's items do
// not have. nullptr for anything but a QListWidget (a factory for QAccessible::installFactory).
QAccessibleInterface* listInterface(const QString& key, QObject* object);

}  // namespace klas
