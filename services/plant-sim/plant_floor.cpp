/*
 * Draws one floor-plan picture per sector and places each machine of a sector on a tile inside it.
 * bayGrid picks a grid of bays from the sector code and machine count. bayRect turns a bay number
 * into a rectangle, and both the drawing and the machine placement use it, so markers land on the
 * drawn bays. sectorTable and positionTable turn the model into the two datasets that
 * FloorPlanFeed sends back, both built fresh on each "planta" request. The FloorFaults flags add
 * one bad picture or one bad placement to those tables.
 */
#include "services/plant-sim/plant_floor.h"

#include "messaging/transport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace panora::plantsim {

namespace {

constexpr int kWall = 14;  // outer wall thickness
constexpr int kAisle = 70; // the aisle across the middle
// Side of the square marker tile for a machine; machinePosition returns the tile's top-left
// corner, so the tile is centred in its bay.
constexpr int kTile = 30;

// Bays of a sector: columns x rows, enough for its machines, at least 4 x 2; the count of
// columns varies with the sector so that no two plans look alike.
QSize bayGrid(int sectorCode, int count)
{
    // Example: sector 1 with 99 machines gives max(5, ceil(sqrt(198)) = 15) = 15 columns; with 5
    // machines it gives max(5, 4) = 5 columns.
    const int columns = std::max(4 + sectorCode % 3, int(std::ceil(std::sqrt(count * 2.0))));
    const int rows = std::max(2, (count + columns - 1) / columns);
    // Rows are rounded up to an even count so that both halls get the same number. 99 machines in
    // 15 columns need 7 rows, which become 8, so each hall has 4.
    return {columns, rows + rows % 2};
}

// The floor inside the walls, split by the aisle into an upper and a lower hall.
QRectF bayRect(int sectorCode, int count, int bay)
{
    const QSize grid = bayGrid(sectorCode, count);
    // With the 1200 x 600 plan this is 600 - 28 - 70 = 502 pixels, so each hall is 251 pixels
    // high.
    const qreal inner = kPlanSize.height() - 2 * kWall - kAisle;
    const int rowsPerHall = grid.height() / 2;
    const qreal width = qreal(kPlanSize.width() - 2 * kWall) / grid.width();
    const qreal height = inner / 2 / rowsPerHall;
    const int column = bay % grid.width();
    const int row = bay / grid.width();
    // Bays in the second half of the rows start below the upper hall and the aisle, at 14 + 251 +
    // 70 = 335.
    const qreal hallTop = row < rowsPerHall ? kWall : kWall + inner / 2 + kAisle;
    return QRectF(kWall + column * width, hallTop + (row % rowsPerHall) * height, width, height);
}

} // namespace

QPointF machinePosition(int sectorCode, int index, int count)
{
    // Spread over all the bays, both halls alike.
    const QSize grid = bayGrid(sectorCode, count);
    const int bays = grid.width() * grid.height();
    // The index is scaled over every bay rather than filling bays in order. 5 machines in a 5 x 2
    // grid take bays 0, 2, 4, 6 and 8, so some land in the lower hall. The 64-bit product avoids
    // overflow, and max(1, count) avoids dividing by zero.
    const QRectF bay = bayRect(sectorCode, count, int(qint64(index) * bays / std::max(1, count)));
    // Bay 0 of a 5 x 2 grid has centre (131.2, 139.5), so the tile's top-left is rounded from
    // (116.2, 124.5) to (116, 125).
    return QPointF(std::round(bay.center().x() - kTile / 2.0), std::round(bay.center().y() - kTile / 2.0));
}

QByteArray sectorPlanPng(int sectorCode, int machineCount)
{
    QImage image(kPlanSize, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF1, 0xEA));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QSize grid = bayGrid(sectorCode, machineCount);
    const int bays = grid.width() * grid.height();
    // Bays with their outlines and a numbered row of marks (no fonts: the simulator has no GUI).
    static const QColor kFloors[] = {QColor(0xE3, 0xEC, 0xF5), QColor(0xEC, 0xF3, 0xE3),
                                     QColor(0xF5, 0xE9, 0xE0)};
    for (int bay = 0; bay < bays; ++bay) {
        // The 6-pixel inset leaves a gap between neighbouring bays and around the pillars.
        const QRectF r = bayRect(sectorCode, machineCount, bay).adjusted(6, 6, -6, -6);
        p.setPen(QPen(QColor(0x8A, 0x94, 0x9E), 2, Qt::DashLine));
        // The floor colour changes per row and is shifted by the sector code, so neighbouring
        // sectors start on different colours.
        p.setBrush(kFloors[(sectorCode + bay / grid.width()) % 3]);
        p.drawRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5F, 0x6B, 0x76));
        // Each bay gets one mark more than its column number, so a bay's column can be read from
        // its mark count.
        for (int mark = 0; mark <= bay % grid.width(); ++mark)
            p.drawRect(QRectF(r.left() + 6 + mark * 7, r.top() + 6, 4, 4));
    }
    // The aisle with its yellow safety lines.
    const qreal aisleTop = kWall + (kPlanSize.height() - 2 * kWall - kAisle) / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0xD9, 0xD9));
    p.drawRect(QRectF(kWall, aisleTop, kPlanSize.width() - 2 * kWall, kAisle));
    p.setPen(QPen(QColor(0xF2, 0xC2, 0x00), 4));
    p.drawLine(QPointF(kWall, aisleTop + 4), QPointF(kPlanSize.width() - kWall, aisleTop + 4));
    p.drawLine(QPointF(kWall, aisleTop + kAisle - 4),
               QPointF(kPlanSize.width() - kWall, aisleTop + kAisle - 4));
    // Arrows along the aisle, pointing the way the sector's flow goes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA0, 0xA0, 0xA0));
    // Odd sector codes put the arrow tip to the right (+20), and even codes put it to the left.
    const qreal direction = sectorCode % 2 ? 1 : -1;
    // The arrows start 60 pixels inside the walls and are spaced 120 apart, giving 9 arrows at x =
    // 74, 194, ... 1034.
    for (qreal x = kWall + 60; x < kPlanSize.width() - kWall - 60; x += 120) {
        const qreal y = aisleTop + kAisle / 2.0;
        const QPointF arrow[] = {
            {x - 20 * direction, y - 10}, {x + 20 * direction, y}, {x - 20 * direction, y + 10}};
        p.drawPolygon(arrow, 3);
    }
    // Outer walls with a door on the aisle at each end, and pillars between the bays.
    p.setPen(QPen(QColor(0x3C, 0x3C, 0x3C), kWall, Qt::SolidLine, Qt::SquareCap));
    // A stroke is centred on its line, so drawing at half the wall thickness from the edge fills
    // pixels 0 to 14.
    const qreal h = kWall / 2.0;
    const qreal w = kPlanSize.width() - h;
    const qreal b = kPlanSize.height() - h;
    p.drawLine(QPointF(h, h), QPointF(w, h));
    p.drawLine(QPointF(h, b), QPointF(w, b));
    // The side walls stop at the aisle's top and restart at its bottom, which leaves a door at
    // each end of the aisle.
    for (const qreal x : {h, w}) {
        p.drawLine(QPointF(x, h), QPointF(x, aisleTop));
        p.drawLine(QPointF(x, aisleTop + kAisle), QPointF(x, b));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0x3C, 0x3C));
    // Pillars stand only on the inner column boundaries. Each boundary gets four 10-pixel squares:
    // against the top wall, on each side of the aisle, and against the bottom wall.
    for (int column = 1; column < grid.width(); ++column) {
        const qreal x = kWall + column * qreal(kPlanSize.width() - 2 * kWall) / grid.width();
        for (const qreal y :
             {qreal(kWall), aisleTop - 10, aisleTop + kAisle, qreal(kPlanSize.height() - kWall - 10)})
            p.drawRect(QRectF(x - 5, y, 10, 10));
    }
    // The painter is ended before the image is encoded, so the PNG holds every stroke.
    p.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into `bytes`, so the encoded PNG ends up in the returned array.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Dataset sectorTable(const PlantModel& model, const FloorFaults& faults)
{
    Dataset t(QStringLiteral("SETORES"));
    t.addField(QStringLiteral("CODIGO"), FieldType::Int32);
    t.addField(QStringLiteral("DESCRICAO"), FieldType::String);
    t.addField(QStringLiteral("PLANTA"), FieldType::Blob);
    t.addField(QStringLiteral("ALTURA_TELA"), FieldType::Double);
    t.addField(QStringLiteral("LARGURA_TELA"), FieldType::Double);
    t.open();
    const auto& sectors = model.sectors();
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        const SimSector& s = sectors[i];
        int count = 0;
        for (const SimMachine& m : model.machines())
            count += m.sector == s.code;
        // Only the last sector gets the fault, so every other sector keeps a valid plan.
        const bool broken = faults.undecodablePicture && i + 1 == sectors.size();
        // The bad bytes begin like a PNG header but carry no image, which is meant to pass a
        // signature check and then fail to decode.
        const QByteArray planta =
            broken ? QByteArray("\x89PNG\r\n\x1a\n this is no picture") : sectorPlanPng(s.code, count);
        // Height comes before width here, matching the order in which the ALTURA_TELA and
        // LARGURA_TELA fields were added.
        t.appendRow(
            {qint32(s.code), s.descricao, planta, double(kPlanSize.height()), double(kPlanSize.width())});
    }
    t.first();
    return t;
}

Dataset positionTable(const PlantModel& model, const FloorFaults& faults)
{
    Dataset t(QStringLiteral("MAQUINAS"));
    t.addField(QStringLiteral("COD_SETOR"), FieldType::Int32);
    t.addField(QStringLiteral("COD_MAQUINA"), FieldType::Int32);
    t.addField(QStringLiteral("NOME"), FieldType::String);
    t.addField(QStringLiteral("POSICAO_X"), FieldType::Double);
    t.addField(QStringLiteral("POSICAO_Y"), FieldType::Double);
    t.open();
    // Counting each sector's machines first lets machinePosition spread them over that sector's
    // grid. It must use the same count as sectorTable, or the markers would miss the drawn bays.
    std::map<int, int> count;
    for (const SimMachine& m : model.machines())
        ++count[m.sector];
    std::map<int, int> placed;
    for (const SimMachine& m : model.machines()) {
        // `placed` gives each machine its 0-based rank within its sector, in model order.
        const QPointF at = machinePosition(m.sector, placed[m.sector]++, count[m.sector]);
        t.appendRow({qint32(m.sector), qint32(m.code), m.nome, at.x(), at.y()});
    }
    // The extra row repeats the first machine at (6000, -1800), far outside the picture, so that
    // machine appears twice.
    if (faults.positionOutside && !model.machines().empty()) {
        const SimMachine& m = model.machines().front();
        t.appendRow(
            {qint32(m.sector), qint32(m.code), m.nome, 5.0 * kPlanSize.width(), -3.0 * kPlanSize.height()});
    }
    t.first();
    return t;
}

FloorPlanFeed::FloorPlanFeed(PlantServer& server, PlantModel& model, FloorFaults faults)
    : m_server(server), m_model(model), m_faults(faults)
{
    // The handler captures `this`, so the feed must outlive any use of the handler by the server.
    server.addHandler(QStringLiteral("plantafabrica"), QStringLiteral("planta"),
                      [this](const TProtMsg& m) { return planta(m); });
}

std::vector<TProtMsg> FloorPlanFeed::planta(const TProtMsg& request)
{
    // Both tables are rebuilt from the model's current state, so each answer reflects the
    // simulation at that moment.
    Dataset sectors = sectorTable(m_model, m_faults);
    Dataset positions = positionTable(m_model, m_faults);
    TProtMsg out = m_server.answer(request, QStringLiteral("planta.result"));
    out.Mensagem = TZOQFDTransport::ConvertToString(sectors);
    out.Parametro1 = TZOQFDTransport::ConvertToString(positions);
    m_server.log(QStringLiteral("planta de %1: %2 setores, %3 máquinas")
                     .arg(request.IDOrigem)
                     .arg(sectors.recordCount())
                     .arg(positions.recordCount()));
    return {out};
}

} // namespace panora::plantsim
