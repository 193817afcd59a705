#pragma once

#include <QDialog>
#include <optional>

#include "scheduling/sun_time.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace lexaro {

// File > Location: the place whose sunrise, sunset, dawn and dusk the program's sun entries
// follow, in decimal degrees with north and east positive. The fields take only numbers in
// range (latitude -90 to 90, longitude -180 to 180); unticking the box leaves the program
// without a place.
class TLocationDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kDecimals = 6;

    explicit TLocationDlg(QWidget* parent = nullptr);

    void LoadLocation(std::optional<GeoLocation> where);
    // The program has sun entries: a place it has cannot be taken away (they would never fire,
    // and a file without the place is refused).
    void SetPlaceNeeded(bool needed);
    // The place confirmed, or none.
    std::optional<GeoLocation> ResultLocation() const;

    QCheckBox* UseLocation;
    QDoubleSpinBox* Latitude;
    QDoubleSpinBox* Longitude;
    QPushButton* OkButton;
    QPushButton* CancelButton;

  private:
    void EnableFields();

    QLabel* latitude_label_;
    QLabel* longitude_label_;
};

}  // namespace lexaro
