/* A program outside the project, built against the installed libraries (once through pkg-config,
 * once through the CMake package): prints the three libraries' version texts and the default
 * model folder, then sets up one job on a model of that folder.
 * usage: outside_host [MODEL.tbl] */
#include <stdio.h>

#include <vexo/comcom.h>
#include <vexo/qxoutput.h>
#include <vexo/vexohost.h>

static int discard(void *user, const void *data, size_t length)
{
    (void)user;
    (void)data;
    (void)length;
    return 0;
}

int main(int argc, char **argv)
{
    const char *model = argc > 1 ? argv[1] : "vexo100.tbl";
    vexo_settings *settings = vexo_settings_new();
    vexo_job *job = vexo_job_new();
    int status;

    printf("composer %s\n", COMCOMversion);
    printf("output %s\n", QXOUTPUTversion);
    printf("host %s\n", vexo_host_version());
    printf("model folder %s\n", vexo_default_model_dir());
    if (settings == NULL || job == NULL) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    status = vexo_job_setup(job, vexo_default_model_dir(), model, settings, discard, NULL);
    if (status == VEXO_OK) {
        const vexo_job_info *info = vexo_job_get_info(job);
        printf("set-up %s: %d x %d dpi, %d planes, %lu set-up bytes\n", model, info->x_dpi,
               info->y_dpi, info->plane_count, (unsigned long)info->setup_length);
    } else {
        fprintf(stderr, "set-up %s: %s: %s\n", model, vexo_strerror(status), vexo_job_message(job));
    }
    vexo_job_free(job);
    vexo_settings_free(settings);
    return status == VEXO_OK ? 0 : 1;
}
