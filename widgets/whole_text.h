#pragma once

#include <QString>

class QFontMetrics;
class QLabel;

namespace klas {

// TEXT with a zero-width space after each folder separator of every word wider than WIDTH
// pixels in METRICS, where a word wrap may then break it: a path longer than a line is shown
// wrapped between its folders, where it could not be broken at all (and a folder's name
// wider than a line between any two of its letters). Other text is left as it is.
QString breakableAtFolders(const QString& text, const QFontMetrics& metrics, int width);

// TEXT without the breaks that breakableAtFolders put in.
QString withoutBreaks(QString text);

// The smallest font a label shrinks to before it leaves a line out (a Windows dialog's is 8
// points): in Tahoma, the viewer's two lines then hold a path of 160 characters.
constexpr double kSmallestPointSize = 6.0;

// Shows TEXT whole in LABEL, a word-wrapped label of a fixed size: long paths broken between
// their folders, and where that is not enough, in a smaller font, down to kSmallestPointSize.
// Its accessible name and tool tip are TEXT itself. False when even that font leaves some out.
bool showWhole(QLabel* label, const QString& text);

}  // namespace klas
