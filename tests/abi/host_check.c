/* A C99 program that links the host kit alone: names and settings everywhere, and where a model
 * folder is given, a capability table, a plan and a whole job printed from it with the stream
 * counted. */
#include <stdio.h>
#include <string.h>

#include "vexo/vexohost.h"

/* Failures add up here instead of ending the run; main turns any count above zero into exit status
   1. */
static int failures = 0;

/* Returns whether or not ok holds, so later checks still run. Where `what` is the message array,
   only its address is passed, so the text printed is what the call inside `ok` left there. */
static void check(int ok, const char *what) {
    if (!ok) {
        printf("FAIL: %s\n", what);
        ++failures;
    }
}

/* Output callback that ignores the data and adds up lengths. `user` must point to a size_t that
   lives as long as the job may write; main passes its own `bytes`. */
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
    check(strcmp(vexo_media_name(52, room, sizeof room), "52") == 0, "media name without a model");
    check(strcmp(vexo_media_pwg_name(52), "vexo-media-52") == 0, "neutral media keyword");
    check(strcmp(vexo_quality_name(77, room, sizeof room), "77") == 0, "quality code as a number");
    check(settings != NULL && job != NULL, "new");
    check(vexo_settings_parse(settings, "media=plain quality=draft paper=custom_89x127mm", message,
                              sizeof message) == VEXO_OK, message);
    check(vexo_caps_get("/nonexistent", "none.tbl", &caps, message, sizeof message) == VEXO_ERR_MODEL,
          "missing model refused");
    /* Without a model folder argument only the checks above run, and the closing line omits the
       printed job. */
    if (argc > 1) {
        static const unsigned char pixel[3] = {0, 128, 255};
        vexo_plan plan;
        vexo_caps_defaults defaults;
        /* The margins start at -1, so a call that leaves them unwritten fails the check that
           follows. */
        int32_t left = -1, top = -1, right = -1, bottom = -1, x = 0, y = 0;
        /* Clearing has to come before struct_size is set, or it would wipe the size. */
        memset(&plan, 0, sizeof plan);
        plan.struct_size = sizeof plan;
        defaults.struct_size = sizeof defaults;
        check(vexo_caps_get(argv[1], "vexo100.tbl", &caps, message, sizeof message) == VEXO_OK, message);
        check(vexo_caps_has_vocabulary(caps) == 1, "the model's own names");
        check(strcmp(vexo_caps_ink_name(caps, VEXO_INK_CYAN_2), "light cyan") == 0, "ink name");
        check(vexo_caps_get_defaults(caps, &defaults) == VEXO_OK && defaults.paper_code == 9 &&
                  defaults.paper != NULL && defaults.head == 0, "defaults");
        vexo_caps_custom_margins(caps, &left, &top, &right, &bottom);
        check(left > 0 && top > 0 && right >= 0 && bottom > 0, "custom margins");
        vexo_caps_common_margins(caps, &left, &top, &right, &bottom);
        check(left > 0 && bottom > 0, "common margins");
        /* The one head has code 0, so an index past the end is told apart by -1. */
        check(vexo_caps_head_count(caps) == 1 && vexo_caps_head(caps, 0) == 0 && vexo_caps_head(caps, 1) == -1,
              "heads");
        check(vexo_caps_resolution_count(caps) > 1 && vexo_caps_resolution(caps, 0, &x, &y) == VEXO_OK &&
                  x == 360 && y == 360, "resolutions");
        /* Code 15 is what quality=draft, parsed into settings above, must come to for this model. */
        check(vexo_plan_job(caps, settings, &plan, message, sizeof message) == VEXO_OK && plan.quality_code == 15,
              message);
        check(vexo_job_setup_plan(job, caps, &plan, count_bytes, &bytes) == VEXO_OK, vexo_job_message(job));
        /* Released before printing, so the calls below run without the caller's hold on the table. */
        vexo_caps_release(caps);
        vexo_job_set_progress_check(job, NULL, NULL);
        check(vexo_print_image(job, VEXO_PIXELS_RGB8, 1, 1, 3, pixel) == VEXO_OK, vexo_job_message(job));
        check(vexo_job_finish(job) == VEXO_OK, vexo_job_message(job));
        /* Compared only after the job is finished, when the total is complete. With a 500-byte
           set-up run, 500 counted bytes fail and 501 pass. */
        check(bytes > vexo_job_get_info(job)->setup_length, "a stream beyond the set-up run");
    }
    vexo_job_free(job);
    vexo_settings_free(settings);
    if (failures == 0) printf("ok: the host kit links from C%s\n", argc > 1 ? " and prints a job" : "");
    return failures == 0 ? 0 : 1;
}
