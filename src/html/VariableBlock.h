#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

namespace relayon::html {

// Removes blanks and control characters (every character up to U+0020)
// from both ends.
QString TrimBlanks(QStringView text);

// One line of a variable block: "name = value   // comment".
struct TAssignment {
    QString name;    // trimmed text before the first "="
    QString value;   // trimmed text between the "=" and the comment
    QString comment; // from the first "//" after the "=" to the end, "//" included
};

// A line without "=" is all name. A value can never hold "//": a web
// address in a value loses everything from its "//" to the comment.
TAssignment ParseAssignment(const QString &line);

// The line written back to the template: name, " = ", value, three blanks
// and the comment.
QString AssignmentLine(const TAssignment &assignment);

// The variables of one template. Names compare without regard to case and
// the first definition of a name is the one that counts.
class TTemplateVariables {
public:
    void add(const QString &name, const QString &value);
    // Null for a name that was never defined.
    const QString *find(QStringView name) const;

private:
    QHash<QString, QString> m_values; // by case-folded name
};

// Replaces every "[%name]" of a defined name by its value; the name is taken
// exactly as written between the brackets. Unknown names stay with their
// brackets, inserted values are not searched again, and a "[%" without a
// later "]" leaves the rest of the line as it is.
QString SubstitutePlaceholders(const QString &line, const TTemplateVariables &variables);

} // namespace relayon::html
