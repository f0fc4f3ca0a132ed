/* libvexohost: the host kit that printer applications, print filters and the tools build on.
 *
 * It composes a job on a model with libvexocomposer (common parameters, margins, set-up
 * commands), answers what a model can print, names media, qualities, papers and result codes,
 * separates and halftones 8-bit pages and drives libvexooutput, handing every byte of the printer
 * stream to the host's write callback in order.
 *
 * Conventions: every call that can fail answers an int, VEXO_OK (0) or a negative VEXO_ERR_*
 * code; vexo_strerror() names a code and vexo_job_message() / the caller's message buffer holds
 * the full text (which setting, which values the model supports, which library call failed with
 * which result). Lengths are in dots of the job's resolution or in hundredths of a millimetre
 * (suffix _mm100). Nothing is written beyond a buffer's stated room. Distinct jobs and
 * capability tables may be used from distinct threads at once; one job is used by one thread at
 * a time.
 *
 * Records that grow: a record the host allocates and hands to the kit (vexo_plan,
 * vexo_caps_defaults, vexo_raster) has its size as its first field, `struct_size`; the host sets
 * it to sizeof the record it was compiled with, and the kit reads and fills only that much, so
 * that later versions can add fields at the end without breaking programs built against this
 * one. Records the kit allocates and hands out by pointer (vexo_paper, vexo_media, vexo_quality,
 * vexo_combination, vexo_job_info) may also grow at their end: a host reads them only through the
 * pointers it is given. vexo_page_format does not grow; vexo_raster is its successor. */
#ifndef VEXO_VEXOHOST_H
#define VEXO_VEXOHOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VEXO_HOST_BUILD)
#define VEXO_HOST_API __attribute__((visibility("default")))
#else
#define VEXO_HOST_API
#endif

/* ---- Versions and result codes ------------------------------------------------------------ */

/* The kit's version text, e.g. "1.0.0". */
VEXO_HOST_API const char *vexo_host_version(void);

enum {
    VEXO_OK = 0,
    VEXO_ERR_ARGUMENT = -1,    /* a null pointer, a bad enum value, a call out of order */
    VEXO_ERR_MEMORY = -2,      /* the kit could not allocate */
    VEXO_ERR_MODEL = -3,       /* the model file is missing, unreadable or not a model file */
    VEXO_ERR_UNSUPPORTED = -4, /* a setting or combination the model does not print */
    VEXO_ERR_COMPOSER = -5,    /* a composer request failed (vexo_job_library_code has its result) */
    VEXO_ERR_OUTPUT = -6,      /* an output call failed (vexo_job_library_code has its result) */
    VEXO_ERR_WRITE = -7,       /* the write callback refused bytes (vexo_job_library_code: its value) */
    VEXO_ERR_PAGE = -8,        /* a page or line that does not fit the job (size, format, count) */
    VEXO_ERR_SETTING = -9,     /* a setting text that cannot be read (unknown key or value) */
    VEXO_ERR_STOPPED = -10     /* the host's progress check asked the job to stop */
};

/* A short text for a kit code, "unknown result code" for others; never NULL. */
VEXO_HOST_API const char *vexo_strerror(int code);

/* What a result of the composer (CommandComp2 and its requests) or of an output call means, in
 * words, from one table for all tools; never NULL. */
VEXO_HOST_API const char *vexo_composer_result_text(int result);
VEXO_HOST_API const char *vexo_output_result_text(int result);

/* The folder the tools and the kit take models from when none is given: the VEXO_MODEL_DIR
 * environment setting if set and not empty, otherwise the folder compiled in at build time. */
VEXO_HOST_API const char *vexo_default_model_dir(void);

/* ---- Names -------------------------------------------------------------------------------- */

/* Colour modes. */
enum { VEXO_COLOR = 0, VEXO_MONOCHROME = 1, VEXO_COLOR_NO_BLACK = 2 };

/* Inks of a plane, in the order of a plane mode's planes; the _2 inks are the second cyan,
 * magenta and yellow set of the modes that have one. */
enum {
    VEXO_INK_CYAN = 0,
    VEXO_INK_MAGENTA = 1,
    VEXO_INK_YELLOW = 2,
    VEXO_INK_BLACK = 3,
    VEXO_INK_CYAN_2 = 4,
    VEXO_INK_MAGENTA_2 = 5,
    VEXO_INK_YELLOW_2 = 6
};

/* IPP print-quality values a quality maps onto. */
enum { VEXO_IPP_DRAFT = 3, VEXO_IPP_NORMAL = 4, VEXO_IPP_HIGH = 5 };

/* Neutral names, for hosts without a model at hand: a media type's or print quality's code as a
 * number (in `room`; a buffer of 16 bytes always suffices), a colour mode's or ink's kit name
 * ("monochrome", "cyan"). Never NULL. A model's own names are in its capability table's records
 * (vexo_media, vexo_quality, vexo_caps_ink_name). */
VEXO_HOST_API const char *vexo_media_name(int code, char *room, size_t size);
VEXO_HOST_API const char *vexo_quality_name(int code, char *room, size_t size);
VEXO_HOST_API const char *vexo_color_mode_name(int mode);
VEXO_HOST_API const char *vexo_ink_name(int ink);
/* The kit's neutral media-type keyword of a media code ("vexo-media-52"), valid for the rest of
 * the process; NULL for a code outside the 16-bit range. A model's PWG keywords are the pwg_name
 * of its vexo_media records. */
VEXO_HOST_API const char *vexo_media_pwg_name(int code);

/* The inks of plane mode `plane_mode` in plane order, with the strength (percent of full ink) at
 * which a preview draws each. Writes at most `room` entries; answers the mode's plane count, 0
 * for a mode without planes. One table shared by the kit's separation and the stream decoder. */
typedef struct vexo_plane_ink {
    int ink;      /* VEXO_INK_* */
    int strength; /* percent */
} vexo_plane_ink;
VEXO_HOST_API int vexo_plane_mode_inks(int plane_mode, vexo_plane_ink *inks, int room);

/* ---- Settings ----------------------------------------------------------------------------- */

/* A job's settings, as texts or the model's own codes. Opaque; made with vexo_settings_new. */
typedef struct vexo_settings vexo_settings;

VEXO_HOST_API vexo_settings *vexo_settings_new(void); /* NULL when out of memory */
VEXO_HOST_API void vexo_settings_free(vexo_settings *settings);

/* Sets one setting. Keys and values:
 *   "media"       plain, matte, photo, a PWG media-type keyword, or a media code
 *   "quality"     draft, normal, fine, photo, an IPP print-quality (3, 4, 5 as "ipp:3"), or a code
 *   "paper"       a PWG media size name (iso_a4_210x297mm, na_letter_8.5x11in,
 *                 custom_100x150mm), a short name (a4, letter, ...), or a paper size code
 *   "color"       color, monochrome, color-no-black
 *   "banner"      true/false (yes/no, on/off, 1/0): banner paper, pages follow on a roll
 *   "head"        a print head code
 *   "resolution"  dots per inch to assume when the model's set-up commands state none
 * and the IPP attributes, which mean what they mean in IPP and are planned by the same rules:
 *   "media-type"          a PWG media-type keyword (as "media")
 *   "print-quality"       3, 4 or 5, or draft, normal, high (as "quality" ipp:N)
 *   "print-color-mode"    color, monochrome, auto (the model's default), process-monochrome
 *   "printer-resolution"  "XxYdpi" or "Ndpi": the combination that prints at that resolution
 *   "media"               a PWG media size name (as "paper")
 * Answers VEXO_ERR_SETTING (with the reason in `message`, if given) for an unknown key or a
 * value that cannot be read; whether the model prints the value is checked at job set-up. */
VEXO_HOST_API int vexo_settings_set(vexo_settings *settings, const char *key, const char *value,
                                    char *message, size_t size);

/* Reads "key=value key=value ..." (separated by spaces or commas) into `settings`, as
 * vexo_settings_set each pair; stops at the first bad pair. The kit copies what it needs: settings
 * may be changed or freed as soon as vexo_plan_job or vexo_job_setup has returned. */
VEXO_HOST_API int vexo_settings_parse(vexo_settings *settings, const char *text, char *message, size_t size);

/* ---- Capabilities ------------------------------------------------------------------------- */

typedef struct vexo_caps vexo_caps;

typedef struct vexo_paper {
    const char *name;     /* short name, e.g. "a4"; the code as a number where the kit has none */
    const char *pwg_name; /* PWG media size name, e.g. "iso_a4_210x297mm" */
    int code;             /* the model's paper size code */
    int32_t width_mm100, height_mm100;
    int32_t left_mm100, top_mm100, right_mm100, bottom_mm100; /* margins at the default settings */
} vexo_paper;

typedef struct vexo_media {
    int code;
    const char *name;     /* e.g. "plain" */
    const char *pwg_name; /* IPP media-type keyword; never NULL (a kit keyword where PWG has none) */
    int rank;             /* ordering for a printer application: lower is more ordinary paper */
} vexo_media;

typedef struct vexo_quality {
    int code;
    const char *name;  /* e.g. "normal" */
    int ipp_quality;   /* VEXO_IPP_DRAFT, _NORMAL or _HIGH */
    int rank;          /* ordering: lower is faster, higher is finer */
} vexo_quality;

typedef struct vexo_plane {
    int ink;   /* VEXO_INK_* */
    int depth; /* bits per pixel: 1 or 2 (4 where a model has it) */
} vexo_plane;

#define VEXO_MAX_PLANES 7

/* One media x quality x colour mode combination and how it prints. */
typedef struct vexo_combination {
    int media_code, quality_code, color_mode;
    int supported; /* 0: the model does not print it; the rest is then zero */
    int x_dpi, y_dpi;
    int plane_mode;
    int plane_count;
    vexo_plane planes[VEXO_MAX_PLANES];
    /* The colour mode the model's tables print it in: color_mode itself, or VEXO_COLOR for
     * monochrome on a media and quality without a black-only mode, which the kit prints on the
     * colour combination from pages turned grey (all on black ink). */
    int print_color_mode;
} vexo_combination;

/* The capability table of a model, found from its own tables and shared per model file in the
 * process: a second call for the same file while the first table is held answers the same table.
 * Each successful call holds the table once; vexo_caps_release lets go of one hold, and the table
 * is freed when the last hold goes (records and texts it handed out go with it). On failure
 * answers a code and writes the reason into `message`. The model's names (media, qualities,
 * papers, inks, make and model) come from the model's description file beside the model file
 * (MODEL.vocab.json for MODEL.tbl, written by vexo-model); without one the kit uses neutral
 * names (vexo_caps_has_vocabulary answers 0). */
VEXO_HOST_API int vexo_caps_get(const char *model_dir, const char *model_file, const vexo_caps **caps,
                                char *message, size_t size);
/* Lets go of one hold of the table (NULL: nothing). */
VEXO_HOST_API void vexo_caps_release(const vexo_caps *caps);
/* 1 where the names come from the model's own description, 0 for the kit's neutral names. */
VEXO_HOST_API int vexo_caps_has_vocabulary(const vexo_caps *caps);
/* The name of an ink on this model ("cyan", or the model's own word), never NULL. */
VEXO_HOST_API const char *vexo_caps_ink_name(const vexo_caps *caps, int ink);

/* The model's own defaults. */
typedef struct vexo_caps_defaults {
    size_t struct_size; /* sizeof(vexo_caps_defaults) */
    int media_code, quality_code, color_mode, head;
    int paper_code;
    const vexo_paper *paper; /* the default paper's record in the table; NULL for none */
} vexo_caps_defaults;
VEXO_HOST_API int vexo_caps_get_defaults(const vexo_caps *caps, vexo_caps_defaults *defaults);

/* The margins of custom sizes: the largest each side has anywhere in the custom size range, so
 * that a printable area within them prints at every custom size. All 0 without custom sizes. */
VEXO_HOST_API void vexo_caps_custom_margins(const vexo_caps *caps, int32_t *left_mm100, int32_t *top_mm100,
                                            int32_t *right_mm100, int32_t *bottom_mm100);

/* Margins that hold for every paper the model prints, named and custom: for a host that can state
 * only one set of margins for all sizes. */
VEXO_HOST_API void vexo_caps_common_margins(const vexo_caps *caps, int32_t *left_mm100, int32_t *top_mm100,
                                            int32_t *right_mm100, int32_t *bottom_mm100);

/* The print head codes the model accepts ("head" setting), the default first. */
VEXO_HOST_API int vexo_caps_head_count(const vexo_caps *caps);
VEXO_HOST_API int vexo_caps_head(const vexo_caps *caps, int index); /* -1 if out of range */

/* Every distinct resolution a supported combination prints at, coarsest first. Answers 0 and
 * writes both, or VEXO_ERR_ARGUMENT for an index out of range. */
VEXO_HOST_API int vexo_caps_resolution_count(const vexo_caps *caps);
VEXO_HOST_API int vexo_caps_resolution(const vexo_caps *caps, int index, int *x_dpi, int *y_dpi);

/* The model's make-and-model text (from its data, or a default made from the file name). */
VEXO_HOST_API const char *vexo_caps_model_name(const vexo_caps *caps);
VEXO_HOST_API int vexo_caps_has_banner(const vexo_caps *caps);
/* Custom paper limits, hundredths of a millimetre; all 0 when the model takes no custom size. */
VEXO_HOST_API void vexo_caps_custom_limits(const vexo_caps *caps, int32_t *min_width, int32_t *min_height,
                                           int32_t *max_width, int32_t *max_height);

VEXO_HOST_API int vexo_caps_paper_count(const vexo_caps *caps);
VEXO_HOST_API const vexo_paper *vexo_caps_paper(const vexo_caps *caps, int index); /* NULL if out of range */
/* Media and qualities are listed by rank: the most ordinary media and the fastest quality first, ties
 * in the model's own order. */
VEXO_HOST_API int vexo_caps_media_count(const vexo_caps *caps);
VEXO_HOST_API const vexo_media *vexo_caps_media(const vexo_caps *caps, int index);
VEXO_HOST_API int vexo_caps_quality_count(const vexo_caps *caps);
VEXO_HOST_API const vexo_quality *vexo_caps_quality(const vexo_caps *caps, int index);
/* Colour modes the model prints in at least one combination, as a bit set of 1 << VEXO_COLOR ... */
VEXO_HOST_API unsigned vexo_caps_color_modes(const vexo_caps *caps);

/* Every media x quality x colour mode, supported or not. */
VEXO_HOST_API int vexo_caps_combination_count(const vexo_caps *caps);
VEXO_HOST_API const vexo_combination *vexo_caps_combination(const vexo_caps *caps, int index);
/* The combination of these codes, NULL where the model has no such media, quality or mode. */
VEXO_HOST_API const vexo_combination *vexo_caps_find(const vexo_caps *caps, int media_code, int quality_code,
                                                     int color_mode);

/* Lists the model files in a folder (those that load as models), calling `found` with each file
 * name in name order; stops early and answers the callback's value when it answers non-zero. */
typedef int (*vexo_model_fn)(void *user, const char *model_file);
VEXO_HOST_API int vexo_models_list(const char *model_dir, vexo_model_fn found, void *user);

/* ---- Plans -------------------------------------------------------------------------------- */

/* What a job's settings print as on a model: the one place where a request in a host's words
 * (kit names, PWG and IPP keywords, codes) becomes the model's combination. vexo_job_setup plans
 * by the same call; a front end that needs the answer before the job (a resolution to render at,
 * a refusal to report) plans first and sets the job up from the plan. */
typedef struct vexo_plan {
    size_t struct_size; /* sizeof(vexo_plan) */
    /* The combination: */
    int media_code, quality_code;
    int color_mode;       /* the mode asked for (the default where none was) */
    int print_color_mode; /* the mode the model's tables print it in (see vexo_combination) */
    int x_dpi, y_dpi;
    int plane_mode, plane_count;
    vexo_plane planes[VEXO_MAX_PLANES];
    /* The paper and its printable area: */
    int paper_code;  /* QX_PAPER_CUSTOM (in qxparm.h) for a custom size */
    int32_t paper_width_mm100, paper_height_mm100;
    int32_t left_mm100, top_mm100, right_mm100, bottom_mm100;
    int head;
    int banner;
    int assumed_dpi; /* the "resolution" setting: dots per inch where the set-up states none */
    /* On VEXO_ERR_UNSUPPORTED, the setting refused ("media", "quality", "color", "paper", "head",
     * "banner", "resolution"), else NULL. */
    const char *refused;
} vexo_plan;

/* Plans `settings` (NULL: the model's defaults) on the model of `caps`. Answers VEXO_OK with the
 * plan filled in, or VEXO_ERR_UNSUPPORTED with plan->refused set and `message` naming what the
 * model does not print and listing what it prints instead. The rule for a request the model does
 * not print exactly: monochrome on a media and quality without a black-only combination prints on
 * its colour combination from pages turned grey; nothing else is substituted. */
VEXO_HOST_API int vexo_plan_job(const vexo_caps *caps, const vexo_settings *settings, vexo_plan *plan,
                                char *message, size_t size);

/* ---- Jobs --------------------------------------------------------------------------------- */

typedef struct vexo_job vexo_job;

/* Receives the printer stream in order. Answers 0 to go on; any other value stops the job with
 * VEXO_ERR_WRITE (the value is kept as vexo_job_library_code). */
typedef int (*vexo_write_fn)(void *user, const void *data, size_t length);

/* Sees every halftoned line of every plane handed to the output library: `line` from 0 at the top
 * of the printable area, packed pixels (most significant bits first) for the whole printable
 * width, the span [start, end) that may hold dots. Lines without dots are not shown. For tests and
 * tools that keep the planes. */
typedef void (*vexo_plane_fn)(void *user, int page, int line, int plane, const uint8_t *packed, int start,
                              int end);

VEXO_HOST_API vexo_job *vexo_job_new(void); /* NULL when out of memory */
/* Ends the job if it is still open (as vexo_job_finish, errors ignored: the write callback may
 * then still be called with the end of the stream) and frees it. */
VEXO_HOST_API void vexo_job_free(vexo_job *job);

/* Composes the job: requests 7, 4 and 6 on the model with the file opened once. Checks every
 * setting against the model; an unsupported one answers VEXO_ERR_UNSUPPORTED with a message that
 * names it and lists what the model supports. Nothing is written yet. The job halftones its planes
 * on up to one thread per plane; the VEXO_HOST_THREADS environment setting limits them (0: all on
 * the calling thread), and the stream is the same whatever their number. Callbacks are called on
 * the thread that called into the job. */
VEXO_HOST_API int vexo_job_setup(vexo_job *job, const char *model_dir, const char *model_file,
                                 const vexo_settings *settings, vexo_write_fn write, void *user);
/* The same from a plan vexo_plan_job made on `caps` (the table may be released afterwards). */
VEXO_HOST_API int vexo_job_setup_plan(vexo_job *job, const vexo_caps *caps, const vexo_plan *plan,
                                      vexo_write_fn write, void *user);
VEXO_HOST_API void vexo_job_set_plane_hook(vexo_job *job, vexo_plane_fn hook, void *user);
/* Reports progress: page from 1 and percent of the page done, at most every 10 percent. */
typedef void (*vexo_progress_fn)(void *user, int page, int percent);
VEXO_HOST_API void vexo_job_set_progress(vexo_job *job, vexo_progress_fn progress, void *user);
/* As vexo_job_set_progress, but the callback answers: 0 to go on, non-zero to stop the job. The
 * call in progress then answers VEXO_ERR_STOPPED and nothing more is written. */
typedef int (*vexo_progress_check_fn)(void *user, int page, int percent);
VEXO_HOST_API void vexo_job_set_progress_check(vexo_job *job, vexo_progress_check_fn check, void *user);

/* The last error's full text ("" after success); valid until the next call on the job. */
VEXO_HOST_API const char *vexo_job_message(const vexo_job *job);
/* The library result (or the write callback's value) behind the last VEXO_ERR_COMPOSER,
 * VEXO_ERR_OUTPUT or VEXO_ERR_WRITE; 0 otherwise. */
VEXO_HOST_API int vexo_job_library_code(const vexo_job *job);

/* What the composer made of the job; valid from a successful vexo_job_setup until
 * vexo_job_free. */
typedef struct vexo_job_info {
    int media_code, quality_code, paper_code, color_mode;
    int banner; /* 1: a banner roll */
    int x_dpi, y_dpi;
    /* The paper, and the printable area with its offset from the paper's top left corner. */
    int paper_width, paper_height;
    int printable_x, printable_y, printable_width, printable_height;
    int32_t paper_width_mm100, paper_height_mm100;
    int32_t printable_x_mm100, printable_y_mm100, printable_width_mm100, printable_height_mm100;
    int band_height;
    int plane_mode;
    int plane_count;
    vexo_plane planes[VEXO_MAX_PLANES]; /* in stream order */
    const uint8_t *setup;               /* the set-up command run, written before the first page */
    size_t setup_length;
} vexo_job_info;
VEXO_HOST_API const vexo_job_info *vexo_job_get_info(const vexo_job *job);

/* Pixel formats of the lines a host feeds. Bytes per line: GRAY8 and BLACK8 width, RGB8 3 x width,
 * CMYK8 4 x width, GRAY1 and BLACK1 (width + 7) / 8 (most significant bit first).
 *   GRAY8   8-bit grey, white = 255 (sGray)
 *   RGB8    8-bit RGB, white = 255, 255, 255 (sRGB)
 *   CMYK8   8-bit ink amounts, no ink = 0
 *   BLACK8  8-bit black ink amount, no ink = 0 (CUPS K)
 *   GRAY1   1 bit, 1 = white (CUPS W and sGray at 1 bit)
 *   BLACK1  1 bit, 1 = black (CUPS K at 1 bit) */
enum {
    VEXO_PIXELS_GRAY8 = 1,
    VEXO_PIXELS_RGB8 = 3,
    VEXO_PIXELS_CMYK8 = 4,
    VEXO_PIXELS_BLACK8 = 5,
    VEXO_PIXELS_GRAY1 = 6,
    VEXO_PIXELS_BLACK1 = 7
};
/* The bytes of one line of `width` pixels; 0 for an unknown format or a width below 1. */
VEXO_HOST_API size_t vexo_pixels_line_bytes(int pixels, int width);

/* The host's raster of a page: `width` x `height` pixels at the job's resolution whose pixel
 * (0, 0) lies `origin_x`, `origin_y` dots from the paper's top left corner (0, 0 for a raster of
 * the whole paper as CUPS and IPP send it; printable_x, printable_y for one of the printable
 * area). The kit prints what falls into the printable area. */
typedef struct vexo_page_format {
    int pixels; /* VEXO_PIXELS_* */
    int width, height;
    int origin_x, origin_y;
} vexo_page_format;

/* Starts a page (the first one writes the set-up run first). */
VEXO_HOST_API int vexo_page_begin(vexo_job *job, const vexo_page_format *format);

/* Where a raster lies on the paper. */
enum {
    VEXO_PLACE_PAPER = 0,     /* pixel (0, 0) at the paper's top left corner (PWG and IPP rasters) */
    VEXO_PLACE_PRINTABLE = 1, /* pixel (0, 0) at the printable area's top left corner */
    VEXO_PLACE_ORIGIN = 2,    /* pixel (0, 0) at origin_x, origin_y (in the raster's pixels) from
                                 the paper's top left corner (CUPS rasters of an imageable box) */
    VEXO_PLACE_FIT = 3        /* an image without a resolution of its own: scaled smoothly into
                                 the printable area keeping its aspect, centred */
};

/* A page raster as the host has it: its own resolution and where it lies. The kit resamples it
 * to the job's dots without losing a mark: where the raster is finer than the job, the pixels
 * that fall into one dot are combined (the darkest of them wins, so a line one pixel wide comes
 * out at least one dot wide, within a dot of its place); where it is coarser, pixels are repeated.
 * What lies outside the printable area is neither converted nor scaled. */
typedef struct vexo_raster {
    size_t struct_size; /* sizeof(vexo_raster) */
    int pixels;         /* VEXO_PIXELS_* */
    int width, height;  /* pixels */
    int x_dpi, y_dpi;   /* the raster's resolution; 0 for the job's (ignored for VEXO_PLACE_FIT) */
    int placement;      /* VEXO_PLACE_* */
    int origin_x, origin_y;
} vexo_raster;

/* Fills `raster` from a CUPS or PWG raster page header (cups_page_header2_t of <cups/raster.h>,
 * which PAPPL hands over too; `header_size` is its sizeof): pixel format from the colour space and
 * bits, size, resolution, and placement (VEXO_PLACE_ORIGIN at the header's imageable box where it
 * has one, else VEXO_PLACE_PAPER). Answers VEXO_ERR_PAGE with the reason in `message` for a
 * header the kit cannot print (a colour space or depth it does not take, a size of 0, a
 * resolution outside 50 to 9600 dpi, bytes per line that do not match). */
VEXO_HOST_API int vexo_raster_from_cups_header(vexo_raster *raster, const void *header, size_t header_size,
                                               char *message, size_t size);

/* Starts a page of the raster: every size and resolution it claims is checked against the paper
 * and the kit's limits before anything is allocated (VEXO_ERR_PAGE, the job goes on). Lines
 * follow with vexo_page_write_line, vexo_pixels_line_bytes(pixels, width) bytes each. */
VEXO_HOST_API int vexo_page_begin_raster(vexo_job *job, const vexo_raster *raster);
/* The next line of the page, top to bottom: vexo_pixels_line_bytes(pixels, width) bytes. */
VEXO_HOST_API int vexo_page_write_line(vexo_job *job, const uint8_t *pixels);
/* Ends the page: lines not written are blank; a page end or, on a banner roll, a form feed. Every
 * page begun and ended feeds one sheet of a cut-sheet job, a blank one too. */
VEXO_HOST_API int vexo_page_end(vexo_job *job);

/* A whole image of any size as one page, scaled into the printable area keeping its aspect,
 * centred. `stride` is the bytes from one row to the next. */
VEXO_HOST_API int vexo_print_image(vexo_job *job, int pixels, int width, int height, size_t stride,
                                   const uint8_t *data);

/* Ends the job: a page in hand is ended, the roll of a banner job closed. No call but
 * vexo_job_free follows. */
VEXO_HOST_API int vexo_job_finish(vexo_job *job);

#ifdef __cplusplus
}
#endif

#endif /* VEXO_VEXOHOST_H */
