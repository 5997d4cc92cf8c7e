/*
 * Parses the assignments of a variable block, writes them back and fills placeholders from the
 * collected values. TTemplateVariables folds the case of a name both when storing and when looking
 * it up, which is what makes the two agree. Parsing trims the blanks that writing puts in, so a
 * template rewritten again and again does not grow.
 */
#include "html/VariableBlock.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::html {

QString TrimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    // Bounded by `begin`, so text made of blanks alone ends as an empty slice and not as a
    // negative length.
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.sliced(begin, end - begin).toString();
}

TAssignment ParseAssignment(const QString &line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {TrimBlanks(line), {}, {}};
    TAssignment assignment{TrimBlanks(QStringView(line).left(equals)), {}, {}};
    const QStringView rest = QStringView(line).sliced(equals + 1);
    // The search starts after the "=", so a "//" before it belongs to the name. "a = b//c" gives
    // the value "b" and the comment "//c".
    const qsizetype comment = rest.indexOf(u"//");
    if (comment < 0) {
        assignment.value = TrimBlanks(rest);
    } else {
        assignment.value = TrimBlanks(rest.left(comment));
        assignment.comment = rest.sliced(comment).toString();
    }
    return assignment;
}

QString AssignmentLine(const TAssignment &assignment)
{
    return assignment.name + u" = "_s + assignment.value + u"   "_s + assignment.comment;
}

void TTemplateVariables::add(const QString &name, const QString &value)
{
    const QString key = name.toCaseFolded();
    // QHash::insert() would overwrite the value already there, so the test is what keeps the first
    // definition.
    if (!m_values.contains(key))
        m_values.insert(key, value);
}

const QString *TTemplateVariables::find(QStringView name) const
{
    const auto it = m_values.constFind(name.toString().toCaseFolded());
    // The pointer leads into the hash and should not be kept across a later add().
    return it == m_values.cend() ? nullptr : &it.value();
}

QString SubstitutePlaceholders(const QString &line, const TTemplateVariables &variables)
{
    QString output;
    qsizetype done = 0;
    // `done` is the end of the input already copied. In "v[%x]!" with x = 2, `open` is 1 and
    // `close` is 4, the output becomes "v2", `done` moves to 5, and the "!" is added after the
    // loop.
    for (;;) {
        const qsizetype open = line.indexOf(u"[%"_s, done);
        const qsizetype close = open < 0 ? -1 : line.indexOf(u']', open + 2);
        if (close < 0)
            break;
        // The name runs to the first "]", so "[%a[%b]" asks for "a[%b".
        const QStringView name = QStringView(line).sliced(open + 2, close - open - 2);
        if (const QString *value = variables.find(name))
            output += QStringView(line).sliced(done, open - done) + *value;
        else
            output += QStringView(line).sliced(done, close + 1 - done);
        done = close + 1;
    }
    return output + QStringView(line).sliced(done);
}

} // namespace relayon::html
