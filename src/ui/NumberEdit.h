#pragma once

#include <QLineEdit>

namespace relayon {

enum class TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// How a value is written: the display settings of a numeric edit.
struct TNumFormat {
    TNumMode mode = TNumMode::nmDecimal;
    int bits = 32;        // value width for padding; 0 means 32
    int digits = 0;       // minimum number of digits
    int groupDigits = 0;  // digits per blank-separated group; 0 for none
    bool prefix = true;   // "$" hex, "%" octal, "!" binary
    bool bytes = false;   // every byte on its own, joined with "_"
};

QString FormatNumber(qint64 value, const TNumFormat &format);

// Reads a number as typed: trimmed, empty means 0; with `prefix` a leading
// "$", "%" or "!" chooses the mode, otherwise `plainMode` applies. Groups
// separated by "_" are bytes (value * 256 + group); blanks are ignored. A
// group that cannot be read counts as 0 and sets `convertError`.
struct TNumReading {
    qint64 value = 0;
    TNumMode inputMode = TNumMode::nmDecimal;
    bool convertError = false;
};
TNumReading ReadNumber(QStringView text, bool prefix, TNumMode plainMode);

// A line edit for whole numbers in decimal, hexadecimal, octal or binary
// form. Keys that cannot be part of a number in the current input mode are
// refused with a beep; the value is read on every key release and when the
// field loses the focus.
class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberEdit(QWidget *parent = nullptr);

    qint64 value() const { return m_value; }
    virtual void setValue(qint64 value);

    TNumMode numMode() const { return m_format.mode; }
    void setNumMode(TNumMode mode);
    // The mode of the text being typed, as its prefix chose it.
    TNumMode inputMode() const { return m_inputMode; }
    int bits() const { return m_format.bits; }
    void setBits(int bits);
    int digits() const { return m_format.digits; }
    void setDigits(int digits);
    int groupDigits() const { return m_format.groupDigits; }
    void setGroupDigits(int groupDigits);
    bool prefix() const { return m_format.prefix; }
    void setPrefix(bool prefix);
    bool bytes() const { return m_format.bytes; }
    void setBytes(bool bytes);
    const TNumFormat &format() const { return m_format; }

    // The last text read was not a number.
    bool convertError() const { return m_convertError; }

    // Reads the text into the value (without range handling).
    void readValue();

Q_SIGNALS:
    void valueChanged(qint64 value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

    void showValue();
    void storeValue(qint64 value);

private:
    bool acceptsCharacter(QChar c) const;

    TNumFormat m_format;
    qint64 m_value = 0;
    TNumMode m_inputMode = TNumMode::nmDecimal;
    bool m_convertError = false;
};

// A numeric edit with an allowed range. Setting a value clamps it; leaving
// the field with a value out of range beeps, keeps the focus in the field
// and shows "Range check error (min .. max)".
class TRangeEdit : public TNumberEdit {
    Q_OBJECT
public:
    explicit TRangeEdit(QWidget *parent = nullptr);

    qint64 minValue() const { return m_minValue; }
    qint64 maxValue() const { return m_maxValue; }
    // Equal bounds switch clamping off.
    void setRange(qint64 minValue, qint64 maxValue);
    bool rangeCheck() const { return m_rangeCheck; }
    void setRangeCheck(bool on) { m_rangeCheck = on; }
    // Result of the last check.
    bool rangeError() const { return m_rangeError; }

    // Clamps into the range unless both bounds are equal.
    void setValue(qint64 value) override;

    // Reads the text and checks it against the range; a failure is reported
    // as on leaving the field. A dialog calls it before it accepts, because
    // a click on its default button need not take the focus first.
    bool validate();

    // "Range check error (1 .. 1024)", the bounds in the display mode.
    QString rangeErrorText() const;

Q_SIGNALS:
    // Sent before the error box opens.
    void rangeErrorRaised(const QString &text);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool inRange() const;
    void reportRangeError();

    qint64 m_minValue = 0;
    qint64 m_maxValue = 100;
    bool m_rangeCheck = true;
    bool m_rangeError = false;
    bool m_reporting = false;
};

} // namespace relayon
