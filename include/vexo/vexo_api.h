/* Export marker and the conventions shared by every public header.
 *
 * - Every function and table declared in these headers is exported unmangled (extern "C") by the
 *   library that owns it; everything else in the libraries is hidden.
 * - A memory handle is a pointer-sized value (void *). "The address of the variable holding a
 *   handle" is void ** (or a typed equivalent).
 * - Results that the libraries compute in 16 bits are returned sign-extended as int; callers may
 *   test the low 16 bits or the sign.
 * - Status out-parameters of the table loaders are int32_t: they carry a count, a length or a code.
 * - Arguments without a stated width (byte-order codes, swap units, fill values, seek origins,
 *   selectors) are int.
 * - The output calls made by the host (OutputOpen ... OutputClose) take the address of the host's
 *   variable that holds the context handle; every other output function takes the context itself,
 *   i.e. the handle value, which is the context record's address.
 * - Records that hold pointers differ in size between 32-bit and 64-bit hosts; their layout is the
 *   documented field order with the target's natural alignment.
 */
#ifndef VEXO_API_H
#define VEXO_API_H

#if defined(__GNUC__)
#define VEXO_API __attribute__((visibility("default")))
#else
#define VEXO_API
#endif

#ifdef __cplusplus
#define VEXO_BEGIN_DECLS extern "C" {
#define VEXO_END_DECLS }
#else
#define VEXO_BEGIN_DECLS
#define VEXO_END_DECLS
#endif

#endif
