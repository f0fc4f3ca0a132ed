/* Raster conversion primitives: PackBits compression, multi-level dot pattern expansion and the edge search
 * of a pixel line (output library). */
#ifndef VEXO_QXRASTER_H
#define VEXO_QXRASTER_H

#include <stdint.h>

#include "qxoutput.h"
#include "vexo_api.h"

VEXO_BEGIN_DECLS

/* PackBits. Counts are used as 16 bits; results are byte counts, not narrowed to 16 bits (the
 * longest lines of literal data need up to 33028 bytes).
 * packbits writes at most count + count / 126 + 1 bytes; LeftPack writes 2 * (1 + (count - 1) / 128)
 * bytes for a count of at least 1 and nothing (result 0) for a count of 0 or less. Neither writes
 * the header byte 0x80, which the output pipeline uses as its line end. */
VEXO_API int packbits(uint8_t *destination, const uint8_t *source, int count);
VEXO_API int LeftPack(uint8_t *destination, int count);

/* Dot pattern tables: row = level, column = alternative; unused entries are 0. */
VEXO_API extern const uint8_t Ptr2bit3_2[16][4];
VEXO_API extern const uint8_t Ptr4bit5_1[5][4];
VEXO_API extern const uint8_t Ptr4bit5_2[5][6];
VEXO_API extern const uint8_t Ptr44bit9_1_5p[9][3];
VEXO_API extern const uint8_t Ptr44bit9_1_2p[9][3];
VEXO_API extern const uint8_t Ptr8bit9_1[9][6];
VEXO_API extern const uint8_t Table8bit9[9][70];

/* Half selector of the nibble pattern functions: the upper nibble; any other value is the lower. */
#define QX_HALF_UPPER 5
#define QX_HALF_LOWER 4

/* The pattern cursor is an array of two output addresses: primary plane, secondary plane (or null). */

/* Next draw of the dither seed (linear congruential, modulo 2^32): 0 to 32767. */
VEXO_API int MyRand(int32_t *seed);

/* Expands one line of 4-bit levels (two per byte, high nibble first) by dot expansion mode 1 to 7
 * into output[0] (and output[1] in mode 4). Returns the number of output bytes per plane; any
 * other mode writes nothing and returns count. The caller's output array is left unchanged. */
VEXO_API int SelectRandomIndex(uint8_t *output[2], const uint8_t *line, int16_t count, int16_t mode,
                               QxOutputContext *context);

/* Line drivers: modes 1 to 4 (one output byte per input byte, cleared first) and modes 5 to 7
 * (two output bytes per input byte into a zero-filled destination). They advance the cursor. */
VEXO_API int SetPtrEqual(int16_t mode, uint8_t *cursor[2], const uint8_t *line, int16_t count,
                         QxOutputContext *context);
VEXO_API int SetPtrDouble(int16_t mode, uint8_t *cursor[2], const uint8_t *line, int16_t count,
                          QxOutputContext *context);

/* Nibble pattern functions: OR the pattern of a level into the cursor's byte(s), in the upper
 * nibble for QX_HALF_UPPER. The low 8 bits of the level are used. */
VEXO_API void SetPtr2bit3_2(uint8_t *cursor[2], int level, QxOutputContext *context, int half);
VEXO_API void SetPtr4bit5_1(uint8_t *cursor[2], int level, QxOutputContext *context, int half);
VEXO_API void SetPtr4bit5_2(uint8_t *cursor[2], int level, QxOutputContext *context, int half);
VEXO_API void SetPtr44bit9_1(uint8_t *cursor[2], int level, QxOutputContext *context, int half);

/* Byte pattern functions: the pattern byte of a level (0 for a level above 8). */
VEXO_API uint8_t SetPtr8bit9_1(int level, QxOutputContext *context);
VEXO_API uint8_t SetPtr8bit9_2(int level, QxOutputContext *context);

/* Narrows the pixel range [*start, *start + *count) of a line of bitsPerPixel-bit pixels (1, 2, 4
 * or 8) to its first and last non-zero pixel; *count becomes 0 when there is none. 0, or -1 for
 * bad arguments (nothing changed). */
VEXO_API int search_edge(const uint8_t *line, int bitsPerPixel, int16_t *start, int16_t *count);

/* search_edge, then the narrowed range in bytes: *start the first byte, *count the whole bytes
 * after it, edge[0] the first byte and edge[1] the partial last byte (0 if none) with the pixels
 * outside the range cleared. edge[0] is non-zero exactly when the range held a non-zero pixel. */
VEXO_API int PixelRaster2ByteRaster(const uint8_t *line, int bitsPerPixel, int16_t *start, int16_t *count,
                                    uint8_t edge[2]);

VEXO_END_DECLS

#endif
