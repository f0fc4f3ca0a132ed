/* A C99 program that links the host kit alone: names and settings everywhere, and where a model
 * folder is given, a whole job printed through the kit with the stream counted. */
#include <stdio.h>
#include <string.h>

#include "vexo/vexohost.h"

/* Exercises the host kit's calls from plain C and keeps one failure counter, which decides the
   exit status. The name, settings and refusal checks need no model; a folder in argv[1] adds a
   one-pixel job whose stream goes through a callback that only counts bytes. A failed check prints
   and lets the run go on, so one run can report several failures. */
static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

static int count_bytes(void *user, const void *data, size_t length) {
    (void)data;
    *(size_t *)user += length;
    return 0;
}

int main(int argc, char **argv) {
    char room[16], message[256];
    vexo_settings *settings = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    const vexo_caps *caps = NULL;
    size_t bytes = 0;

    check(strcmp(vexo_host_version(), "1.0.0") == 0, "version");
    check(strcmp(vexo_media_name(52, room, sizeof room), "photo") == 0, "media name");
    check(strcmp(vexo_quality_name(77, room, sizeof room), "77") == 0, "quality code as a number");
    check(settings != NULL && job != NULL, "new");
    /* Only the buffer's address is passed to check, so a failure prints whatever the parse call
       left in message, whichever argument is evaluated first. */
    check(vexo_settings_parse(settings, "media=plain quality=draft paper=custom_89x127mm", message,
                              sizeof message) == VEXO_OK, message);
    check(vexo_caps_get("/nonexistent", "none.tbl", &caps, message, sizeof message) == VEXO_ERR_MODEL,
          "missing model refused");
    if (argc > 1) {
        static const unsigned char pixel[3] = {0, 128, 255};
        check(vexo_job_setup(job, argv[1], "vexo100.tbl", settings, count_bytes, &bytes) == VEXO_OK,
              vexo_job_message(job));
        check(vexo_print_image(job, VEXO_PIXELS_RGB8, 1, 1, 3, pixel) == VEXO_OK, vexo_job_message(job));
        check(vexo_job_finish(job) == VEXO_OK, vexo_job_message(job));
        /* Counting more bytes than setup_length shows that output for the image followed the
           set-up. */
        check(bytes > vexo_job_get_info(job)->setup_length, "a stream beyond the set-up run");
    }
    vexo_job_free(job);
    vexo_settings_free(settings);
    if (failures == 0) printf("ok: the host kit links from C%s\n", argc > 1 ? " and prints a job" : "");
    return failures == 0 ? 0 : 1;
}
