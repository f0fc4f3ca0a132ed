/* Linked against one shipped library: its version strings have their exact texts, and its memory
 * functions work when called from C. QXPARM_TEXT is the library's own text of the host records. */
#include <stdio.h>
#include <string.h>

#include "vexo/qxparm.h"
#include "vexo/qxvs.h"

static int Expect(const char *name, const char *actual, const char *expected) {
    if (strcmp(actual, expected) == 0) return 0;
    printf("FAIL: %s is \"%s\", expected \"%s\"\n", name, actual, expected);
    return 1;
}

int main(void) {
    int failures = Expect("QXVSversion", QXVSversion, "KELVARIN_QXVS_1.60.01.001");
    failures += Expect("QXPARMversion", QXPARMversion, QXPARM_TEXT);
    void *h = QXVSNewHNDL(16);
    if (h == NULL || ((const unsigned char *)QXVSLockHNDL(h))[15] != 0) {
        printf("FAIL: QXVSNewHNDL\n");
        ++failures;
    }
    QXVSDisposeHNDL(&h);
    if (h != NULL) {
        printf("FAIL: QXVSDisposeHNDL left the handle\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
