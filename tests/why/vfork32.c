/* hs_why_vfork32: a 32-bit program held in state D. It calls vfork(), and the kernel keeps it in
 * D until its child exits; the child waits until it is killed. Built with gcc -m32, so that its
 * system calls are those of the 32-bit table (vfork is 190 there, fsetxattr on x86_64). */
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(void) {
    prctl(PR_SET_NAME, "hs-why-32bit");
    if (vfork() == 0) {
        /* The child shares the parent's memory until it ends: raw calls only. */
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;)
            pause();
    }
    return 0;
}
