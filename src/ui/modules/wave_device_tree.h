#pragma once
// The wave radio device list's tree widget: drags of new nodes and of the
// selection, drops, the Ctrl+click address edit and the address editor.
// What may be dropped where is the page's (and its model's) to say.
#include <QTreeWidget>

namespace tarn::ui {

class TWaveListPage;

class TWaveDeviceTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TWaveDeviceTree(TWaveListPage* page, QWidget* parent = nullptr);

  // Whether a drag carries a new node or this tree's own selection.
  static bool OwnDrag(const QMimeData* m, const QObject* source, const QObject* tree);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void startDrag(Qt::DropActions actions) override;

 private:
  TWaveListPage* page_;
};

}  // namespace tarn::ui
