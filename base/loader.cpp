/*
 * Runs the pause handshake, the idle wait and the stop request over one mutex and one condition
 * variable. A pause moves LoaderHandshake from 0 to 1, the loader's answer makes it 2, and a
 * resume puts back 0. Waiters of different kinds share the condition, so changes notify all and
 * each waiter tests its own predicate.
 */
#include "base/loader.h"
#include <chrono>
#include <condition_variable>
#include <mutex>

std::atomic<int32_t> LoaderHandshake{0};

namespace {
std::mutex handshakeLock;
std::condition_variable handshakeChanged;
bool loaderExists = false;
bool wakeAsked = false;
int idleWaits = 0;  // threads inside the idle wait
std::atomic<bool> stopAsked{false};
}  // namespace

int DXGLpauseLoader(int pause)
{
    std::unique_lock<std::mutex> lk(handshakeLock);
    if (!pause) {
        LoaderHandshake.store(0);
        // The loader may have read the pause just before it went idle: a
        // resume is a reason to look at the queue again.
        wakeAsked = true;
        handshakeChanged.notify_all();
        return 1;
    }
    // Storing 1 over a 2 would let the paused loader out of its wait.
    if (!loaderExists || LoaderHandshake.load() == 2)
        return 1;
    LoaderHandshake.store(1);
    handshakeChanged.notify_all();
    // A loader that ends meanwhile cannot answer; stop waiting for it then.
    handshakeChanged.wait(lk, [] { return LoaderHandshake.load() == 2 || !loaderExists; });
    return 1;
}

void DXGLloaderAnswerPause()
{
    std::unique_lock<std::mutex> lk(handshakeLock);
    if (LoaderHandshake.load() != 1)
        return;
    LoaderHandshake.store(2);
    handshakeChanged.notify_all();
    // A stop ends this wait too, but leaves the handshake at 2.
    handshakeChanged.wait(lk, [] { return LoaderHandshake.load() != 2 || stopAsked.load(); });
}

void DXGLsetLoaderThread(int exists)
{
    std::lock_guard<std::mutex> lk(handshakeLock);
    loaderExists = exists != 0;
    handshakeChanged.notify_all();
}

int DXGLloaderIdle(int ms)
{
    std::unique_lock<std::mutex> lk(handshakeLock);
    // A pause request must end the idle wait, or the loader could not answer it.
    auto woken = [] { return wakeAsked || stopAsked.load() || LoaderHandshake.load() == 1; };
    idleWaits++;
    if (ms < 0)
        handshakeChanged.wait(lk, woken);
    else
        handshakeChanged.wait_for(lk, std::chrono::milliseconds(ms), woken);
    idleWaits--;
    // Wakes are latched, not counted: one asked before the wait ends it at once, and several
    // collapse into one.
    wakeAsked = false;
    return stopAsked.load() ? 0 : 1;
}

int DXGLloaderIdling()
{
    std::lock_guard<std::mutex> lk(handshakeLock);
    return idleWaits > 0 ? 1 : 0;
}

void DXGLwakeLoader()
{
    std::lock_guard<std::mutex> lk(handshakeLock);
    wakeAsked = true;
    handshakeChanged.notify_all();
}

void DXGLloaderSetStop(int stop)
{
    // Without the lock, the store and notify could fall between a waiter's test and its sleep, and
    // be lost.
    std::lock_guard<std::mutex> lk(handshakeLock);
    stopAsked.store(stop != 0);
    handshakeChanged.notify_all();
}

int DXGLloaderStopAsked()
{
    return stopAsked.load() ? 1 : 0;
}
