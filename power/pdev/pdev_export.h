// Marks what libpdev.so exports; everything else in it is hidden.
#pragma once

#define PDEV_API __attribute__((visibility("default")))
