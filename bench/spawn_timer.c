/* spawn_timer N PROGRAM [ARG...]: runs PROGRAM N times, one after another, with standard output
 * on /dev/null, and prints three numbers: the mean and the least wall time of one run from
 * start to exit, in microseconds, and the largest peak resident size of a run, in KiB. That last
 * figure includes what Linux charges the child at exec for this spawning process: for a program's
 * own peak, use GNU time (compare.sh does). */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

int main(int argc, char** argv)
{
    if (argc < 3 || atol(argv[1]) < 1) {
        fprintf(stderr, "usage: spawn_timer N PROGRAM [ARG...]\n");
        return 2;
    }
    long count = atol(argv[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    double total = 0, least = 0;
    long peak = 0;
    for (long n = 0; n < count; ++n) {
        pid_t pid;
        int status;
        struct rusage usage;
        double start = Now();
        if (posix_spawn(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0
            || wait4(pid, &status, 0, &usage) != pid) {
            perror("spawn_timer");
            return 2;
        }
        double spent = Now() - start;
        total += spent;
        if (n == 0 || spent < least) {
            least = spent;
        }
        if (usage.ru_maxrss > peak) {
            peak = usage.ru_maxrss;
        }
    }
    printf("%.1f %.1f %ld\n", total / (double)count, least, peak);
    return 0;
}
