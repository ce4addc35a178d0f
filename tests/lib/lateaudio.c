/* Preloaded into the game by the movie sound tests: a sound decoder that
 * falls behind on purpose. The sound packet stamped TEST_LATE_AUDIO_MS or
 * more after the first is decoded only once the sound device has asked
 * for TEST_LATE_MIXES more buffers, so the decoder is late by the mix's
 * own count, whatever the machine's speed. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <libavcodec/avcodec.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t mixed = PTHREAD_COND_INITIALIZER;
static long mixes;
static SDL_AudioCallback gameCallback;

static void SDLCALL countingCallback(void* user, Uint8* stream, int len)
{
    gameCallback(user, stream, len);
    pthread_mutex_lock(&lock);
    mixes++;
    pthread_cond_broadcast(&mixed);
    pthread_mutex_unlock(&lock);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
    SDL_AudioSpec* obtained, int allowed_changes)
{
    static SDL_AudioDeviceID (*real)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    if (!real) real = (SDL_AudioDeviceID(*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int))dlsym(
                   RTLD_NEXT, "SDL_OpenAudioDevice");
    SDL_AudioSpec want = *desired;
    if (want.callback) {
        gameCallback = want.callback;
        want.callback = countingCallback;
    }
    return real(device, iscapture, &want, obtained, allowed_changes);
}

int avcodec_send_packet(AVCodecContext* ctx, const AVPacket* pkt)
{
    static int (*real)(AVCodecContext*, const AVPacket*);
    static int64_t first = AV_NOPTS_VALUE;
    static int held;
    if (!real) real = (int (*)(AVCodecContext*, const AVPacket*))dlsym(RTLD_NEXT, "avcodec_send_packet");
    if (ctx && ctx->codec_type == AVMEDIA_TYPE_AUDIO && pkt && pkt->pts != AV_NOPTS_VALUE && !held) {
        const char* ms = getenv("TEST_LATE_AUDIO_MS");
        const char* n = getenv("TEST_LATE_MIXES");
        /* An MPEG system stream stamps in 90 kHz ticks. */
        if (first == AV_NOPTS_VALUE) first = pkt->pts;
        if (ms && n && pkt->pts - first >= atol(ms) * 90) {
            held = 1;
            pthread_mutex_lock(&lock);
            const long until = mixes + atol(n);
            /* Bounded only so that a game without a sound device ends. */
            struct timespec limit;
            clock_gettime(CLOCK_REALTIME, &limit);
            limit.tv_sec += 30;
            while (mixes < until && pthread_cond_timedwait(&mixed, &lock, &limit) == 0) {}
            pthread_mutex_unlock(&lock);
        }
    }
    return real(ctx, pkt);
}
