#pragma once

#include <QPixmap>
#include <QSize>
#include <vector>

namespace lexaro {

// A list of equally sized pictures, looked up by index. Sizes are in device-independent
// pixels; a picture drawn for a high-density screen carries its device pixel ratio.
class ImageList {
  public:
    ImageList(int width, int height) : size_(width, height) {}

    void Add(const QPixmap& image) { images_.push_back(image); }

    int Width() const { return size_.width(); }
    int Height() const { return size_.height(); }
    int Count() const { return static_cast<int>(images_.size()); }
    // A null pixmap for an index outside the list.
    QPixmap Image(int index) const {
        return index >= 0 && index < Count() ? images_[index] : QPixmap();
    }

  private:
    QSize size_;
    std::vector<QPixmap> images_;
};

}  // namespace lexaro
