/*
 * Builds the Location dialog: a check box that turns a place on or off, two degree fields for
 * latitude and longitude, and Ok and Cancel. LoadLocation fills the controls from an optional
 * place, and ResultLocation reads them back as one. EnableFields keeps the fields and their labels
 * enabled only while the box is ticked. SetPlaceNeeded reads the box, so it must come after
 * LoadLocation; it locks the box while a needed place is present.
 */
#include "ui/LocationDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace lexaro {
namespace {

// Degrees with a decimal point, whatever the locale: the number format of the program's files.
QDoubleSpinBox* DegreesField(const char* name, double limit, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(name);
    // The C locale gives a decimal point and no group separators, whatever the user's locale is.
    field->setLocale(QLocale::c());
    field->setDecimals(TLocationDlg::kDecimals);
    field->setRange(-limit, limit);
    field->setSingleStep(0.1);
    field->setSuffix("\u00B0");
    // A value typed out of range snaps to the nearest limit: 95 in the latitude field becomes 90.
    field->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // The width is taken from the widest text the field can hold, plus 40 pixels.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance("-180.000000\u00B0") + 40);
    return field;
}

}  // namespace

TLocationDlg::TLocationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("LocationDlg");
    setWindowTitle("Location");
    QFont dialog_font = font();
    dialog_font.setPixelSize(11);
    setFont(dialog_font);

    UseLocation = new QCheckBox("Place for sunrise, sunset, dawn and dusk", this);
    UseLocation->setObjectName("UseLocation");
    Latitude = DegreesField("Latitude", 90, this);
    Longitude = DegreesField("Longitude", 180, this);
    latitude_label_ = new QLabel("&Latitude", this);
    latitude_label_->setBuddy(Latitude);
    longitude_label_ = new QLabel("L&ongitude", this);
    longitude_label_->setBuddy(Longitude);

    auto* fields = new QGridLayout;
    fields->addWidget(latitude_label_, 0, 0);
    fields->addWidget(Latitude, 0, 1);
    fields->addWidget(new QLabel("north positive, south negative", this), 0, 2);
    fields->addWidget(longitude_label_, 1, 0);
    fields->addWidget(Longitude, 1, 1);
    fields->addWidget(new QLabel("east positive, west negative", this), 1, 2);
    fields->setColumnMinimumWidth(0, 16);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkButton = buttons->button(QDialogButtonBox::Ok);
    OkButton->setObjectName("OkButton");
    CancelButton = buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName("CancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UseLocation);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(UseLocation, &QCheckBox::toggled, this, &TLocationDlg::EnableFields);
    // With no place given, the box is unticked, both fields read 0 and they stay disabled.
    LoadLocation(std::nullopt);
}

void TLocationDlg::EnableFields() {
    const bool use = UseLocation->isChecked();
    for (QWidget* widget :
         {static_cast<QWidget*>(Latitude), static_cast<QWidget*>(Longitude),
          static_cast<QWidget*>(latitude_label_), static_cast<QWidget*>(longitude_label_)}) {
        widget->setEnabled(use);
    }
}

void TLocationDlg::LoadLocation(std::optional<GeoLocation> where) {
    UseLocation->setChecked(where.has_value());
    Latitude->setValue(where ? where->latitude : 0);
    Longitude->setValue(where ? where->longitude : 0);
    // Called directly because setChecked emits toggled only when the state changes, and that would
    // leave the fields out of step.
    EnableFields();
}

void TLocationDlg::SetPlaceNeeded(bool needed) {
    // An unticked box stays enabled, so a place can still be added; only taking a present place
    // away is blocked.
    const bool kept = needed && UseLocation->isChecked();
    UseLocation->setEnabled(!kept);
    UseLocation->setToolTip(kept ? "The program's sun entries need a place" : QString());
}

std::optional<GeoLocation> TLocationDlg::ResultLocation() const {
    if (!UseLocation->isChecked()) return std::nullopt;
    // The values are read whether or not the dialog was accepted; Location1Click checks the
    // confirmation first.
    return GeoLocation{Latitude->value(), Longitude->value()};
}

}  // namespace lexaro
