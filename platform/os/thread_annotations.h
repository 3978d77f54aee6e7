// thread_annotations.h
//
// Lock rules that the compiler checks. Clang's thread-safety analysis (-Wthread-safety) reads
// these attributes: a field GUARDED_BY(mu) may only be touched with `mu` held, a function that
// REQUIRES(mu) may only be called with it held. Other compilers see nothing. The locks the analysis understands are platform::os::Mutex and its
// scoped MutexLock (platform/os/mutex.h); std::mutex carries no attributes in libstdc++.
//
// A build configured with -DTHREAD_SAFETY_ANALYSIS=ON (Clang only) turns every breach into an
// error; the test command runs such a build.
#pragma once

#if defined(__clang__)
#define THREAD_ANNOTATION_ATTRIBUTE_(x) __attribute__((x))
#else
#define THREAD_ANNOTATION_ATTRIBUTE_(x)
#endif

// A type that acts as a lock (`name` appears in the diagnostics).
#define CAPABILITY(name) THREAD_ANNOTATION_ATTRIBUTE_(capability(name))
// An object that holds a lock from its construction to its destruction.
#define SCOPED_CAPABILITY THREAD_ANNOTATION_ATTRIBUTE_(scoped_lockable)

// The field is read and written only with the lock held.
#define GUARDED_BY(x) THREAD_ANNOTATION_ATTRIBUTE_(guarded_by(x))

// The caller holds the lock.
#define REQUIRES(...) THREAD_ANNOTATION_ATTRIBUTE_(requires_capability(__VA_ARGS__))

// The function takes the lock and returns with it held; releases it; takes it when it returns
// the given value.
#define ACQUIRE(...) THREAD_ANNOTATION_ATTRIBUTE_(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION_ATTRIBUTE_(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION_ATTRIBUTE_(try_acquire_capability(__VA_ARGS__))
