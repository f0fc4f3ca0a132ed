// Margins, printable area and the page-format command ESC ( p, for the paper sizes the model knows
// (finished values from resource 1003) and for user-defined sizes (computed from the paper size).
#include <string.h>

#include "composer/composer_internal.h"

using namespace vexo::composer;

namespace {

// Index into the query items of the paper size; its value decides between finished record values
// and computed ones.
constexpr int kPaperSizeItem = 10;
constexpr int32_t kHundredthsMmPerInch = 2540;  // hundredths of a millimetre per inch
// 6/254 is 60/2540 reduced by ten, so the product formed before the division stays ten times
// smaller.
constexpr int32_t kSixtiethsNumerator = 6, kSixtiethsDenominator = 254;
// Both counts size the int32_t arrays that receive a record, so they must stay one above the last
// index of the enum below that belongs to them.
constexpr int kFormat1Values = 9;
constexpr int kFormat2Values = 23;

// Format-1 record of resource 1003.
enum Format1Value : int {
    m0Left,
    m1Top,
    m2Bottom,
    // Used unchanged for a known size, but as the upper limit of the computed width for a
    // user-defined one; m7WidthLimit has the same double role for the command's width.
    m3Width,
    m4Height,
    m5Length,
    m6Value2,
    m7WidthLimit,
    m8Value4
};
// Format-2 record of resource 1003 (w0 and w1 are not read).
enum Format2Value : int {
    w2LeftOffset = 2,
    w3TopOffset,
    w4Width,
    w5Height,
    w6Left,
    w7Top,
    w8Bottom,
    w9Length,
    w10Value2,
    w11Width,
    w12Value4,
    w13Extra1,
    w14Resolution,
    w15Extra3,
    w16Extra4,
    // This value, the next one and the last two serve known sizes only; for a user-defined size
    // the four dot counts are computed from the resolution.
    w17WidthDots,
    w18HeightDots,
    w19Extra7,
    w20Extra8,
    w21PaperWidthDots,
    w22PaperHeightDots
};

// 32-bit signed arithmetic that wraps instead of overflowing on values from the file.
int32_t Mul(int32_t a, int32_t b) {
    // Unsigned multiplication is defined modulo 2^32, whereas signed overflow would be undefined
    // behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Quotient truncated toward zero, plus 1 when the division leaves a remainder (any sign).
int32_t DivideUp(int32_t dividend, int32_t divisor) {
    // 7 / 2 gives 3 + 1 = 4. The callers here divide by the positive constants 254 and 2540, so
    // neither a zero divisor nor a division by -1 arises.
    return dividend / divisor + (dividend % divisor != 0 ? 1 : 0);
}

// Converts hundredths of a millimetre to sixtieths of an inch, rounded up: 29700 * 6 = 178200,
// divided by 254 is 701 with a remainder, so 702.
int32_t Sixtieths(int32_t v) {
    return DivideUp(Mul(v, kSixtiethsNumerator), kSixtiethsDenominator);
}
// Converts hundredths of a millimetre to dots at a resolution per inch, rounded up: 21000 at 600
// gives 12600000 / 2540, which is 4960 with a remainder, so 4961.
int32_t Dots(int32_t v, int32_t resolution) {
    return DivideUp(Mul(v, resolution), kHundredthsMmPerInch);
}

// Keeps `value` at most `limit`, both compared as unsigned 16-bit values.
int16_t AtMost16(int32_t value, int32_t limit) {
    // A negative value counts as large here: -1 compares as 65535 and is replaced by any smaller
    // limit.
    return static_cast<uint16_t>(value) > static_cast<uint16_t>(limit) ? static_cast<int16_t>(limit)
                                                                       : static_cast<int16_t>(value);
}

bool IsUserDefined(const int16_t *query) {
    return query[kPaperSizeItem] == QX_PAPER_CUSTOM;
}

// A user-defined size must lie within the model header's limits (both limits allowed).
int CheckUserSize(RequestHeader *header, const MarginRecord &r) {
    const ModelHeader *h = header->Get();
    if (h == nullptr || !HeaderVariantAccepted(h->variant)) return COMCOM_ERR_MODEL_HEADER;
    const int32_t *v = h->values;
    if (r.paperWidth < v[kMinCustomWidth] || r.paperWidth > v[kMaxCustomWidth]) return COMCOM_ERR_MARGIN;
    if (r.paperHeight < v[kMinCustomHeight] || r.paperHeight > v[kMaxCustomHeight]) return COMCOM_ERR_MARGIN;
    return COMCOM_OK;
}

// Size test and the single record of resource 1003 for the settings.
int ReadMarginValues(const int16_t *query, FILE *file, const MarginRecord &r, int32_t *values, int32_t room,
                     ValueShape shape, RequestHeader *header) {
    // The size is tested before the lookup, so an out-of-range custom size fails without reading
    // the table. Known sizes skip the test, and their paper fields in the record are not looked
    // at.
    if (IsUserDefined(query)) {
        const int rc = CheckUserSize(header, r);
        if (rc != COMCOM_OK) return rc;
    }
    Query q;
    // Copies a full set of items, so the caller's array must be at least as long as Query::items.
    memcpy(q.items, query, sizeof q.items);
    const Lookup l = LookUp(&q, file, kMarginTableID, values, room, shape);
    // Exactly one record must match; none, several or an unaccepted variant all end in the same
    // margin error.
    if (!l.Found() || l.count != 1 || !HeaderVariantAccepted(l.variant)) return COMCOM_ERR_MARGIN;
    return COMCOM_OK;
}

// Parameters stored most significant byte first.
uint8_t *Put16(uint8_t *out, int32_t v) {
    // Only the low 16 bits are sent: 0x1234 becomes 0x12, 0x34. The returned pointer lets the
    // calls follow one another.
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v);
    return out + 2;
}
uint8_t *Put32(uint8_t *out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // The shifts run 24, 16, 8, 0, on an unsigned copy so that a negative value yields its plain
    // bit pattern.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (24 - 8 * i));
    return out + 4;
}
// ESC ( p and its parameter length, stored low byte first.
uint8_t *PutPageFormatHead(uint8_t *out, int parameterBytes) {
    const uint8_t head[5] = {0x1B, 0x28, 0x70, static_cast<uint8_t>(parameterBytes),
                             static_cast<uint8_t>(parameterBytes >> 8)};
    memcpy(out, head, sizeof head);
    return out + sizeof head;
}

}  // namespace

namespace vexo::composer {

void WritePageFormat1(const MarginRecord &r, uint8_t *out) {
    // The length in the head counts only the bytes after the five head bytes. Four 16-bit values
    // follow, and `out` must have room for all of it.
    out = PutPageFormatHead(out, kPageFormat1Size - 5);
    out = Put16(out, r.pfLength);
    out = Put16(out, r.pfValue2);
    out = Put16(out, r.pfWidth);
    Put16(out, r.pfValue4);
}

void WritePageFormat2(const MarginRecord &r, uint8_t *out) {
    out = PutPageFormatHead(out, kPageFormat2Size - 5);
    out = Put16(out, r.pfLength);
    out = Put16(out, r.pfValue2);
    out = Put16(out, r.pfWidth);
    out = Put16(out, r.pfValue4);
    out = Put32(out, r.pfExtra1);
    out = Put16(out, r.resolution);
    // The order of this array is the order on the wire, and it differs from the numbering of the
    // extras: the printable dots stand between pfExtra4 and pfExtra7.
    const int32_t tail[8] = {r.pfExtra3, r.pfExtra4, r.printableWidthDots, r.printableHeightDots,
                             r.pfExtra7, r.pfExtra8, r.paperWidthDots,     r.paperHeightDots};
    for (int32_t v : tail) out = Put32(out, v);
}

// Fills the record from a format-1 table. For a user-defined size the caller must have set
// paperWidth and paperHeight first; on an error the record is left untouched.
int SetMarginFormat1(const int16_t *query, FILE *file, MarginRecord *r, RequestHeader *header) {
    int32_t m[kFormat1Values] = {};
    int rc = ReadMarginValues(query, file, *r, m, sizeof m, shapes::kMarginFormat1, header);
    if (rc != COMCOM_OK) return rc;
    r->leftMargin = m[m0Left];
    r->topMargin = m[m1Top];
    r->pfValue2 = static_cast<int16_t>(m[m6Value2]);
    r->pfValue4 = static_cast<int16_t>(m[m8Value4]);
    if (!IsUserDefined(query)) {
        r->printableWidth = m[m3Width];
        r->printableHeight = m[m4Height];
        r->pfLength = static_cast<int16_t>(m[m5Length]);
        r->pfWidth = static_cast<int16_t>(m[m7WidthLimit]);
        return COMCOM_OK;
    }
    // The left margin is taken off both sides, then the width is capped. With paper 21000, margin
    // 340 and limit 20300, 20320 is cut to 20300.
    const int32_t width = Sub(r->paperWidth, Mul(2, m[m0Left]));
    r->printableWidth = width < m[m3Width] ? width : m[m3Width];
    r->printableHeight = Sub(r->paperHeight, Add(m[m1Top], m[m2Bottom]));
    // Length and width of the command derive from the printable area just computed, so these lines
    // must come after it.
    r->pfLength = static_cast<int16_t>(Sixtieths(r->printableHeight));
    r->pfWidth = AtMost16(Sixtieths(r->printableWidth), m[m7WidthLimit]);
    return COMCOM_OK;
}

int SetMarginFormat2(const int16_t *query, FILE *file, MarginRecord *r, RequestHeader *header) {
    int32_t w[kFormat2Values] = {};
    int rc = ReadMarginValues(query, file, *r, w, sizeof w, shapes::kMarginFormat2, header);
    if (rc != COMCOM_OK) return rc;
    // The record's margins include an offset that is subtracted here: 500 with offset 40 gives
    // 460. The computed branch below relies on these reduced margins.
    r->leftMargin = Sub(w[w6Left], w[w2LeftOffset]);
    r->topMargin = Sub(w[w7Top], w[w3TopOffset]);
    r->pfValue2 = static_cast<int16_t>(w[w10Value2]);
    r->pfValue4 = static_cast<int16_t>(w[w12Value4]);
    r->pfExtra1 = w[w13Extra1];
    r->resolution = w[w14Resolution];
    r->pfExtra3 = w[w15Extra3];
    r->pfExtra4 = w[w16Extra4];
    r->pfExtra7 = w[w19Extra7];
    r->pfExtra8 = w[w20Extra8];
    if (!IsUserDefined(query)) {
        r->printableWidth = w[w4Width];
        r->printableHeight = w[w5Height];
        r->pfLength = static_cast<int16_t>(w[w9Length]);
        r->pfWidth = static_cast<int16_t>(w[w11Width]);
        r->printableWidthDots = w[w17WidthDots];
        r->printableHeightDots = w[w18HeightDots];
        r->paperWidthDots = w[w21PaperWidthDots];
        r->paperHeightDots = w[w22PaperHeightDots];
        return COMCOM_OK;
    }
    const int32_t width = Sub(r->paperWidth, Mul(2, r->leftMargin));
    r->printableWidth = width < w[w4Width] ? width : w[w4Width];
    r->printableHeight = Sub(r->paperHeight, Add(r->topMargin, w[w8Bottom]));
    r->pfLength = static_cast<int16_t>(Sixtieths(r->printableHeight));
    // The cap is the record's own width converted to sixtieths, where format 1 reads a separate
    // limit value.
    r->pfWidth = AtMost16(Sixtieths(r->printableWidth), Sixtieths(w[w4Width]));
    const int32_t res = r->resolution;
    r->printableWidthDots = Dots(r->printableWidth, res);
    r->printableHeightDots = Dots(r->printableHeight, res);
    // The paper dots cover the whole sheet, margins included, unlike the two printable counts
    // above.
    r->paperWidthDots = Dots(r->paperWidth, res);
    r->paperHeightDots = Dots(r->paperHeight, res);
    return COMCOM_OK;
}

int SetMargin(ItemList *list, QxParm *, FILE *file, RequestHeader *header) {
    int16_t formatType = 0;
    const int rc = GetFormatType(header, &formatType);
    if (rc != COMCOM_OK) return rc;
    Query query;
    ClearQuery(&query);
    AddEntriesToQuery(list->entries, list->count, &query);
    LayoutBlock *layout = list->layout;
    // Cleared before the lookup, so a later failure leaves zeros instead of the previous margins;
    // if the format type cannot be read, the old values remain.
    layout->topMargin = layout->leftMargin = layout->printableWidth = layout->printableHeight = 0;
    MarginRecord record;
    memset(&record, 0, sizeof record);
    // The size test and the computed branch read the paper size from the record, so it must be
    // filled after the memset.
    record.paperWidth = layout->paperWidth;
    record.paperHeight = layout->paperHeight;
    int result;
    if (IsFirstGeneration(formatType))
        result = SetMarginFormat1(query.items, file, &record, header);
    else if (IsLaterGeneration(formatType))
        result = SetMarginFormat2(query.items, file, &record, header);
    else
        return COMCOM_ERR_UNSUPPORTED;
    if (result != COMCOM_OK) return COMCOM_ERR_MARGIN;
    // Only these four values go back to the layout; the page-format fields of the record are
    // dropped here, as this path writes no command.
    layout->topMargin = record.topMargin;
    layout->leftMargin = record.leftMargin;
    layout->printableWidth = record.printableWidth;
    layout->printableHeight = record.printableHeight;
    return COMCOM_OK;
}

}  // namespace vexo::composer

extern "C" {

// The caller chooses the format; the model's format type is not checked here. `r` must already
// hold the paper size if the query names a user-defined one.
int SetMarginAndEscP_Format1(const int16_t *query, FILE *file, MarginRecord *r) {
    RequestHeader header(file);
    return SetMarginFormat1(query, file, r, &header);
}

int SetMarginAndEscP_Format2(const int16_t *query, FILE *file, MarginRecord *r) {
    RequestHeader header(file);
    return SetMarginFormat2(query, file, r, &header);
}

// One header object serves both the format type and the custom size limits of this request.
int CM3_SetMargin(ItemList *list, QxParm *parm, FILE *file) {
    RequestHeader header(file);
    return SetMargin(list, parm, file, &header);
}

}  // extern "C"
