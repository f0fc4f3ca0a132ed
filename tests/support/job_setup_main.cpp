// One job's set-up on a model file, for tracing: job_setup MODEL_DIR MODEL_FILE.
#include <stdio.h>

#include "tests/support/setup_job.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: job_setup MODEL_DIR MODEL_FILE\n");
        return 2;
    }
    const int result = vexo::testing::RunJobSetup(argv[1], argv[2]);
    if (result != 0) fprintf(stderr, "job_setup: set-up failed with %d\n", result);
    return result == 0 ? 0 : 1;
}
