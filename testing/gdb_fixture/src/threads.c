/* A Linux pthread program for thread and library tests: the main thread calls into the shared
   library, starts FIXTURE_WORKERS threads and calls fixture_threads_started once they all
   exist, before any of them works; each of them then calls fixture_worker_step
   FIXTURE_HITS times; the main thread joins them, calls fixture_threads_done and exits with the
   total of the steps. Given any argument, the workers sleep in a loop after their steps instead
   of ending, for interrupt tests. */
#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

#include "fixture_lib.h"

#define FIXTURE_WORKERS 3
#define FIXTURE_HITS 4

volatile int fixture_worker_hits[FIXTURE_WORKERS];
volatile int fixture_keep_sleeping;
volatile int fixture_lib_answer;
static pthread_barrier_t fixture_started;
static pthread_barrier_t fixture_go;

__attribute__((noinline)) void fixture_worker_step(int worker, int round) {
    fixture_worker_hits[worker] += 1;
    __asm__ volatile("" : : "r"(round) : "memory");
}

__attribute__((noinline)) void fixture_threads_started(void) {
    __asm__ volatile("" : : : "memory");
}

__attribute__((noinline)) void fixture_threads_done(void) {
    __asm__ volatile("" : : : "memory");
}

static void* fixture_worker(void* argument) {
    const int worker = (int)(intptr_t)argument;
    pthread_barrier_wait(&fixture_started);
    pthread_barrier_wait(&fixture_go);
    for (int round = 0; round < FIXTURE_HITS; ++round)
        fixture_worker_step(worker, round);
    while (fixture_keep_sleeping)
        usleep(10000);
    return 0;
}

int main(int argc, char** argv) {
    (void)argv;
    fixture_keep_sleeping = argc > 1;
    fixture_lib_answer = fixture_lib_value(7);
    pthread_t workers[FIXTURE_WORKERS];
    pthread_barrier_init(&fixture_started, 0, FIXTURE_WORKERS + 1);
    pthread_barrier_init(&fixture_go, 0, FIXTURE_WORKERS + 1);
    for (int worker = 0; worker < FIXTURE_WORKERS; ++worker)
        pthread_create(&workers[worker], 0, fixture_worker, (void*)(intptr_t)worker);
    pthread_barrier_wait(&fixture_started);
    fixture_threads_started();
    pthread_barrier_wait(&fixture_go);
    for (int worker = 0; worker < FIXTURE_WORKERS; ++worker)
        pthread_join(workers[worker], 0);
    fixture_threads_done();
    int total = 0;
    for (int worker = 0; worker < FIXTURE_WORKERS; ++worker)
        total += fixture_worker_hits[worker];
    return total;
}
