/*
 * Formats, reads and edits whole numbers in several radixes. FormatNumber and ReadNumber do the
 * conversion, and TNumberEdit keeps a stored value beside its text: showValue writes the text from
 * the value, readValue goes the other way. Keys are filtered by the input mode, which a typed
 * prefix can change. TRangeEdit clamps values set by the program but lets typed ones through, so
 * that it can report those out of range.
 */
#include "ui/NumberEdit.h"

#include "platform/Translate.h"
#include "ui/MessageDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

int radixOf(TNumMode mode)
{
    switch (mode) {
    case TNumMode::nmHex:
        return 16;
    case TNumMode::nmOctal:
        return 8;
    case TNumMode::nmBin:
        return 2;
    case TNumMode::nmDecimal:
    case TNumMode::nmZeroDec:
        break;
    }
    return 10;
}

// Means something for hex, octal and binary alone; callers rule out the decimal modes first, as
// they do for prefixOf.
int bitsPerDigit(TNumMode mode)
{
    return mode == TNumMode::nmHex ? 4 : mode == TNumMode::nmOctal ? 3 : 1;
}

QChar prefixOf(TNumMode mode)
{
    return mode == TNumMode::nmHex ? u'$' : mode == TNumMode::nmOctal ? u'%' : u'!';
}

// The mode a leading prefix character stands for.
std::optional<TNumMode> modeOfPrefix(QChar c)
{
    if (c == u'$')
        return TNumMode::nmHex;
    if (c == u'%')
        return TNumMode::nmOctal;
    if (c == u'!')
        return TNumMode::nmBin;
    return std::nullopt;
}

bool isRadixMode(TNumMode mode)
{
    return radixOf(mode) != 10;
}

int effectiveBits(int bits)
{
    return bits <= 0 ? 32 : std::min(bits, 64);
}

quint64 masked(qint64 value, int bits)
{
    const quint64 u = quint64(value);
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. With 8 bits, -1 becomes
    // 255.
    return bits >= 64 ? u : u & ((quint64(1) << bits) - 1);
}

QString padded(QString digits, int width)
{
    return digits.size() >= width ? digits : QString(width - digits.size(), u'0') + digits;
}

QString grouped(const QString &digits, int group)
{
    if (group <= 0)
        return digits;
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts from the right, so "1234567" in groups of 3 becomes "1 234 567".
        if (i > 0 && (digits.size() - i) % group == 0)
            out += u' ';
        out += digits[i];
    }
    return out;
}

QString radixDigits(quint64 value, TNumMode mode)
{
    return QString::number(value, radixOf(mode)).toUpper();
}

QString formatBytes(qint64 value, const TNumFormat &f, int bits)
{
    const quint64 u = masked(value, bits);
    // Rounds up to the digits a full byte needs: 2 in hex, 3 in octal, 8 in binary. Decimal bytes
    // are not padded.
    const int byteDigits = isRadixMode(f.mode) ? (8 + bitsPerDigit(f.mode) - 1) / bitsPerDigit(f.mode) : 0;
    QStringList parts;
    // Goes from the highest byte down, with a partial byte counted as one. At 16 bits, 258 gives
    // "01_02" in hex and "1_2" in decimal.
    for (int i = (bits + 7) / 8 - 1; i >= 0; --i) {
        const quint64 byte = (u >> (8 * i)) & 0xFF;
        parts << padded(radixDigits(byte, f.mode), byteDigits);
    }
    const QString text = parts.join(u'_');
    return isRadixMode(f.mode) && f.prefix ? prefixOf(f.mode) + text : text;
}

bool allDigits(QStringView digits, int radix)
{
    if (digits.isEmpty())
        return false;
    return std::all_of(digits.begin(), digits.end(), [radix](QChar c) {
        const int d = c.isDigit() ? c.digitValue() : c.toUpper().unicode() - u'A' + 10;
        // The letter test is needed because the arithmetic alone would take ":" for 3, as it lies
        // seven places before "A".
        return c.isLetterOrNumber() && d >= 0 && d < radix;
    });
}

// One "_"-separated group in the input mode; nullopt when it is no number.
std::optional<quint64> readGroup(QString group, TNumMode mode)
{
    // Removes the blanks that grouped puts in, so a grouped display can be read.
    group.remove(u' ');
    const int radix = radixOf(mode);
    if (radix == 10) {
        const bool negative = group.startsWith(u'-');
        // Checked before the conversion because toLongLong would also accept a plus sign. A minus
        // sign on its own fails here, as no digits are left.
        if (!allDigits(QStringView(group).sliced(negative ? 1 : 0), 10))
            return std::nullopt;
        bool ok = false;
        const qint64 v = group.toLongLong(&ok, 10);
        // A number too large for 64 bits also ends as nullopt.
        return ok ? std::optional<quint64>(quint64(v)) : std::nullopt;
    }
    if (!allDigits(group, radix))
        return std::nullopt;
    bool ok = false;
    const quint64 v = group.toULongLong(&ok, radix);
    return ok ? std::optional<quint64>(v) : std::nullopt;
}

QString boundText(qint64 value, TNumMode mode, int bits)
{
    if (!isRadixMode(mode))
        return QString::number(value);
    // Negative bounds appear as the field's bit pattern: -1 at 8 bits is "$FF".
    return prefixOf(mode) + radixDigits(masked(value, effectiveBits(bits)), mode);
}

// Leaving the field for the Cancel button of the dialog is not leaving it
// to go on: the dialog is about to be closed without the value.
bool focusGoesToCancel()
{
    // Qt has already moved the focus when the focus-out event arrives, so this is the widget about
    // to receive it.
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    auto *box = button ? qobject_cast<QDialogButtonBox *>(button->parentWidget()) : nullptr;
    return box && box->buttonRole(button) == QDialogButtonBox::RejectRole;
}

} // namespace

QString FormatNumber(qint64 value, const TNumFormat &f)
{
    const int bits = effectiveBits(f.bits);
    if (f.bytes)
        return formatBytes(value, f, bits);
    if (!isRadixMode(f.mode)) {
        // Negating as unsigned keeps the smallest qint64 from overflowing. The sign is added after
        // padding, so -7 with 4 digits in nmZeroDec is "-0007".
        const QString digits = QString::number(value < 0 ? -quint64(value) : quint64(value));
        const int width = f.mode == TNumMode::nmZeroDec ? f.digits : 0;
        return QString(value < 0 ? u"-"_s : QString()) + grouped(padded(digits, width), f.groupDigits);
    }
    // With no digit count the width follows from the bits, rounded up: 32 bits take 8 hex or 11
    // octal digits.
    const int width = f.digits > 0 ? f.digits : (bits + bitsPerDigit(f.mode) - 1) / bitsPerDigit(f.mode);
    const QString digits = grouped(padded(radixDigits(masked(value, bits), f.mode), width), f.groupDigits);
    return f.prefix ? prefixOf(f.mode) + digits : digits;
}

TNumReading ReadNumber(QStringView text, bool prefix, TNumMode plainMode)
{
    TNumReading r;
    QStringView t = text.trimmed();
    // With prefixes on, text without one is decimal even in a hex field: "10" is ten and "$10" is
    // sixteen.
    r.inputMode = prefix || plainMode == TNumMode::nmZeroDec ? TNumMode::nmDecimal : plainMode;
    if (prefix && !t.isEmpty()) {
        if (const auto mode = modeOfPrefix(t.front())) {
            r.inputMode = *mode;
            t = t.sliced(1);
        }
    }
    if (t.isEmpty())
        return r;
    quint64 total = 0; // unsigned, so that a negative single group survives
    for (QStringView group : t.split(u'_')) {
        const std::optional<quint64> v = readGroup(group.toString(), r.inputMode);
        if (!v)
            r.convertError = true;
        // "1_2" gives 1 * 256 + 2 = 258. A group that fails adds 0 but still shifts the earlier
        // ones, so "1_x" gives 256 and an error.
        total = total * 256 + v.value_or(0);
    }
    r.value = qint64(total);
    return r;
}

TNumberEdit::TNumberEdit(QWidget *parent) : QLineEdit(parent)
{
    showValue();
}

void TNumberEdit::setValue(qint64 value)
{
    // Storing emits valueChanged before the text is rewritten, so a slot that reads text() still
    // sees the old one.
    storeValue(value);
    showValue();
}

void TNumberEdit::setNumMode(TNumMode mode)
{
    // Here and in the other format setters the text is rebuilt from the stored value, so typed
    // text not yet read is lost.
    m_format.mode = mode;
    showValue();
}

void TNumberEdit::setBits(int bits)
{
    m_format.bits = bits;
    showValue();
}

void TNumberEdit::setDigits(int digits)
{
    m_format.digits = digits;
    showValue();
}

void TNumberEdit::setGroupDigits(int groupDigits)
{
    m_format.groupDigits = groupDigits;
    showValue();
}

void TNumberEdit::setPrefix(bool prefix)
{
    m_format.prefix = prefix;
    showValue();
}

void TNumberEdit::setBytes(bool bytes)
{
    m_format.bytes = bytes;
    showValue();
}

void TNumberEdit::storeValue(qint64 value)
{
    if (value == m_value)
        return;
    // Stored before the signal, so a slot that calls value() gets the new number, and setting the
    // same number again ends at the check above.
    m_value = value;
    Q_EMIT valueChanged(value);
}

void TNumberEdit::showValue()
{
    setText(FormatNumber(m_value, m_format));
    // Needed for the input mode alone, which must match the new text before the next key is
    // checked.
    const TNumReading r = ReadNumber(text(), m_format.prefix, m_format.mode);
    m_inputMode = r.inputMode;
    m_convertError = false;
}

void TNumberEdit::readValue()
{
    const TNumReading r = ReadNumber(text(), m_format.prefix, m_format.mode);
    m_inputMode = r.inputMode;
    m_convertError = r.convertError;
    if (r.convertError)
        QApplication::beep();
    // Bypasses the virtual setValue, so the text is not reformatted while the user types and a
    // range edit sees the unclamped number. Unreadable text is stored too, with its bad groups as
    // 0.
    storeValue(r.value);
}

bool TNumberEdit::acceptsCharacter(QChar c) const
{
    // A selection that starts at the front replaces any prefix.
    const bool atFront = hasSelectedText() ? selectionStart() == 0 : cursorPosition() == 0;
    if (m_format.prefix && atFront && modeOfPrefix(c))
        return true;
    // Typing over a selection from the front removes the old prefix, so the mode of an empty field
    // applies instead of the current one.
    const TNumMode mode =
        atFront && hasSelectedText()
            ? ReadNumber(QString(), m_format.prefix, m_format.mode).inputMode
            : m_inputMode;
    if (c == u'_')
        return m_format.bytes;
    if (c == u'-')
        return !isRadixMode(mode) && atFront;
    return allDigits(QStringView(&c, 1), radixOf(mode));
}

void TNumberEdit::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // Codes below 33 are the blank and control characters such as Backspace, which go on to the
    // line edit unchecked.
    if (!typed.isEmpty() && typed.front().unicode() >= 33 && !acceptsCharacter(typed.front())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // The prefix just typed decides how the next keys are read.
    m_inputMode = ReadNumber(text(), m_format.prefix, m_format.mode).inputMode;
}

void TNumberEdit::keyReleaseEvent(QKeyEvent *event)
{
    QLineEdit::keyReleaseEvent(event);
    readValue();
}

void TNumberEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Also catches text that changed without a key, such as a paste with the mouse.
    readValue();
}

TRangeEdit::TRangeEdit(QWidget *parent) : TNumberEdit(parent) {}

void TRangeEdit::setRange(qint64 minValue, qint64 maxValue)
{
    m_minValue = std::min(minValue, maxValue);
    m_maxValue = std::max(minValue, maxValue);
    // Clamps the present value into the new range: 0 becomes 1 when the range is 1 to 1024.
    setValue(value());
}

void TRangeEdit::setValue(qint64 value)
{
    TNumberEdit::setValue(m_minValue == m_maxValue ? value : std::clamp(value, m_minValue, m_maxValue));
}

bool TRangeEdit::inRange() const
{
    return m_minValue == m_maxValue || (value() >= m_minValue && value() <= m_maxValue);
}

QString TRangeEdit::rangeErrorText() const
{
    return txd("Range check error") + u" ("_s + boundText(m_minValue, numMode(), bits()) +
           u" .. "_s + boundText(m_maxValue, numMode(), bits()) + u')';
}

bool TRangeEdit::validate()
{
    readValue();
    m_rangeError = m_rangeCheck && !inRange();
    // While a report is pending or open, the check still fails but no second box appears.
    if (m_rangeError && !m_reporting) {
        QApplication::beep();
        reportRangeError();
    }
    return !m_rangeError;
}

void TRangeEdit::focusOutEvent(QFocusEvent *event)
{
    TNumberEdit::focusOutEvent(event);
    // Switching windows, opening a popup or closing the window does not count as leaving the
    // field. The early return keeps the earlier m_rangeError.
    const bool leavesWindow = event->reason() == Qt::ActiveWindowFocusReason ||
                              event->reason() == Qt::PopupFocusReason || !window()->isVisible();
    if (!m_rangeCheck || m_reporting || leavesWindow || focusGoesToCancel())
        return;
    m_rangeError = !inRange();
    if (!m_rangeError)
        return;
    QApplication::beep();
    // The focus is still on its way to the next control; it is taken back,
    // and the box opened, once that move is over.
    m_reporting = true;
    // Queued with this object as context, so the call is dropped if the edit is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { reportRangeError(); }, Qt::QueuedConnection);
}

void TRangeEdit::reportRangeError()
{
    // Set again because validate calls this directly. It stays set until the box has closed and
    // the focus is back, so the focus changes in between start no new report.
    m_reporting = true;
    setFocus(Qt::OtherFocusReason);
    selectAll();
    const QString text = rangeErrorText();
    Q_EMIT rangeErrorRaised(text);
    ErrorDialog(text);
    setFocus(Qt::OtherFocusReason);
    m_reporting = false;
}

} // namespace relayon
