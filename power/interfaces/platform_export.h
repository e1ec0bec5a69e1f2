/// @file
/// Marks what libpdev_platform.so exports: every declaration of
/// power/interfaces carries PDEV_PLATFORM_API, and the library is compiled
/// with hidden visibility, so everything else in it stays internal.
///
/// The build of the platform library defines PDEV_PLATFORM_BUILDING: where
/// exporting and importing differ (a Windows DLL), the macro exports while the
/// library is built and imports everywhere else. On ELF both sides need
/// default visibility: the library to export the names, and a consumer
/// compiled with hidden visibility itself (libpdev is) to refer to them, in
/// particular to the type information and virtual tables of the exported
/// classes, which it would otherwise take for hidden symbols of its own.
#pragma once

#if defined(_WIN32)
#if defined(PDEV_PLATFORM_BUILDING)
#define PDEV_PLATFORM_API __declspec(dllexport)
#else
#define PDEV_PLATFORM_API __declspec(dllimport)
#endif
#else
/// Exports a declaration from libpdev_platform.so (default visibility).
#define PDEV_PLATFORM_API __attribute__((visibility("default")))
#endif
