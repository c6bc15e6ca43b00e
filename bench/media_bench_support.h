#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace tavlo::media_bench {

// A camera-like picture: a gradient with text and detail, so JPEG has real work to do.
inline QByteArray camera_picture(int width, int height, int seed, int quality = 85) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 200, 180));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 3));
    for (int i = 0; i < 60; ++i) {
        painter.drawEllipse(QPoint((i * 97 + seed * 13) % width, (i * 53 + seed * 7) % height),
                            20 + i, 10 + i);
    }
    QFont font;
    font.setPixelSize(height / 10);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, QString("frame %1").arg(seed));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

inline double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// CPU time of the calling thread in milliseconds: steadier than wall time on a busy machine,
// where other processes take turns on the cores.
inline double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The machine's load over the last minute, printed beside the figures.
inline double load_average() {
    std::ifstream loadavg("/proc/loadavg");
    double one_minute = 0;
    loadavg >> one_minute;
    return one_minute;
}

// Resident memory of this process in MiB.
inline double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages_total = 0;
    long pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * 4096.0 / (1024 * 1024);
}

}  // namespace tavlo::media_bench
