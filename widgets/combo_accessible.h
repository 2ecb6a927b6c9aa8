#pragma once

#include <QAccessibleInterface>
#include <QObject>
#include <QString>

namespace klas {

// An editable combo box as one object to screen readers: role combo box, with the text, caret
// and selection of its edit (read as every box is, see box_accessible.h), its list of items as
// its one child. Orca's flat review then reads its line from the object that has the focus, and
// its caret and text events come from that object too. The toolkit's own accessible of it is
// private to the toolkit. One that is not editable has no text of its own. nullptr for anything
// but a combo box (a factory for QAccessible::installFactory).
QAccessibleInterface* comboInterface(const QString& key, QObject* object);

}  // namespace klas
