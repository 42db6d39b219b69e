// Built into the test programs under ThreadSanitizer only.
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until the child runs its program
// it shares the parent's memory, and the sanitizer's interceptors it goes through there change the
// sanitizer's state of the parent's thread, which then reports races that do not exist. Started
// as a copy of the parent instead, the child leaves that state alone; the sanitizer follows such a
// clone like a fork.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
